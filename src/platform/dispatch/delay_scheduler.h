#pragma once

#include <chrono>
#include <functional>

namespace quorvel {

// One-shot delayed work on one clock. Real code uses SteadyDelayScheduler (monotonic: stops
// during suspend) or BootTimeDelayScheduler (counts through suspend); tests use
// ManualDelayScheduler and advance its time by hand. Thread-safe.
class DelayScheduler {
 public:
  // Keeps the work from starting if it has not started yet; later calls do nothing. Callable
  // from any thread, any number of times.
  using Cancel = std::function<void()>;

  virtual ~DelayScheduler() = default;

  // Runs `work` once, `delay` from now (a delay ≤ 0 means as soon as possible), on the
  // scheduler's executor (ManualDelayScheduler: on the thread that advances its time).
  virtual Cancel after(std::chrono::nanoseconds delay, std::function<void()> work) = 0;
};

}  // namespace quorvel
