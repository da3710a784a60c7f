#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/dispatch/clock.h"

namespace quorvel {

// A Clock for tests that moves only when told to. Thread-safe.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint64_t startNanoseconds = 0) : now_(startNanoseconds) {}

  std::uint64_t nowNanoseconds() const override { return now_.load(); }
  void advance(std::chrono::nanoseconds by) { now_ += static_cast<std::uint64_t>(by.count()); }

 private:
  std::atomic<std::uint64_t> now_;
};

}  // namespace quorvel
