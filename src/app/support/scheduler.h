#pragma once

#include <functional>
#include <memory>

namespace quorvel {

// Work on the GUI thread: soon, after a delay, or repeatedly, plus the uptime clock those delays
// are measured on. Real code uses QtScheduler; tests use ManualScheduler and move its time by
// hand. `post` may be called from any thread; everything else, and every piece of work, runs on
// the GUI thread.
class Scheduler {
 public:
  // A pending `after` or `every`. Dropping or cancelling it keeps the work from running again;
  // cancelling twice, or after a one-shot ran, does nothing. Move-only.
  class Timer {
   public:
    Timer() = default;
    Timer(Timer&&) noexcept = default;
    Timer& operator=(Timer&& other) noexcept {
      cancel();
      state_ = std::move(other.state_);
      return *this;
    }
    ~Timer() { cancel(); }

    void cancel() {
      if (state_) state_->cancel();
      state_.reset();
    }
    // True while the work may still run.
    bool active() const { return state_ && state_->active(); }

    struct State {
      virtual ~State() = default;
      virtual void cancel() = 0;
      virtual bool active() const = 0;
    };
    explicit Timer(std::shared_ptr<State> state) : state_(std::move(state)) {}

   private:
    std::shared_ptr<State> state_;
  };

  virtual ~Scheduler() = default;

  // Seconds of system uptime (CLOCK_MONOTONIC), the time base of key events and deadlines.
  virtual double now() const = 0;

  // Runs `work` on the GUI thread on a later turn of its loop, after work posted before it.
  // Thread-safe. Work that outlives its owner must hold the owner weakly.
  virtual void post(std::function<void()> work) = 0;

  // Runs `work` once, `seconds` from now (≤ 0: on the next turn).
  [[nodiscard]] virtual Timer after(double seconds, std::function<void()> work) = 0;

  // Runs `work` every `seconds` (> 0) until the timer is cancelled or dropped.
  [[nodiscard]] virtual Timer every(double seconds, std::function<void()> work) = 0;
};

}  // namespace quorvel
