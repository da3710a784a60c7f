#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/dispatch/delay_scheduler.h"
#include "platform/dispatch/manual_clock.h"

namespace quorvel {

// A DelayScheduler for tests: time stands still until advanceBy(), which runs due work on the
// calling thread in deadline order (ties in scheduling order), including work scheduled by
// work that comes due within the same advance. Thread-safe; work runs outside its lock.
class ManualDelayScheduler final : public DelayScheduler {
 public:
  Cancel after(std::chrono::nanoseconds delay, std::function<void()> work) override;

  // Moves time forward by `by`, running everything that comes due. Returns how many ran.
  std::size_t advanceBy(std::chrono::nanoseconds by);
  // Runs what is due now without moving time (work scheduled with a delay ≤ 0).
  std::size_t runDue() { return advanceBy(std::chrono::nanoseconds(0)); }

  // The scheduler's time, for code under test that also reads a clock.
  const Clock& clock() const { return state_->clock; }
  std::size_t pendingCount() const;
  // Time from now to the earliest pending deadline, if any.
  std::optional<std::chrono::nanoseconds> nextDelay() const;

 private:
  using Key = std::pair<std::uint64_t, std::uint64_t>;  // deadline, scheduling order
  // Shared with the Cancel routines, which may outlive the scheduler.
  struct State {
    std::mutex mutex;
    ManualClock clock;
    std::uint64_t nextOrder = 0;
    std::map<Key, std::function<void()>> pending;
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quorvel
