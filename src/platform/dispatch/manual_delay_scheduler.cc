/*
 * Keeps pending work in a map keyed by deadline, then scheduling counter, so map order is run
 * order. The map lives in a State shared with the Cancel routines. after() files work at clock
 * time plus delay. advanceBy() fixes a target, then repeatedly takes the earliest entry due by it,
 * steps the clock to that deadline and runs the work unlocked; at the end it sets the clock to the
 * target.
 */
#include "platform/dispatch/manual_delay_scheduler.h"

#include <algorithm>

namespace quorvel {
namespace {

std::uint64_t nonNegative(std::chrono::nanoseconds d) {
  // Negative delays count as zero, so such work is due at the current time.
  return static_cast<std::uint64_t>(std::max<std::int64_t>(d.count(), 0));
}

}  // namespace

DelayScheduler::Cancel ManualDelayScheduler::after(std::chrono::nanoseconds delay,
                                                   std::function<void()> work) {
  std::lock_guard lock(state_->mutex);
  // The counter breaks ties: two calls with delay 5 ns at time 100 both get deadline 105 and run
  // in call order.
  const Key key{state_->clock.nowNanoseconds() + nonNegative(delay), state_->nextOrder++};
  state_->pending.emplace(key, std::move(work));
  return [weak = std::weak_ptr<State>(state_), key] {
    const std::shared_ptr<State> state = weak.lock();
    // Once the scheduler is gone, the cancel does nothing.
    if (!state) return;
    std::function<void()> dropped;  // destroyed outside the lock
    std::lock_guard lock(state->mutex);
    if (const auto it = state->pending.find(key); it != state->pending.end()) {
      dropped = std::move(it->second);
      state->pending.erase(it);
    }
  };
}

std::size_t ManualDelayScheduler::advanceBy(std::chrono::nanoseconds by) {
  State& s = *state_;
  const auto moveClockTo = [&s](std::uint64_t t) {
    s.clock.advance(std::chrono::nanoseconds(t - s.clock.nowNanoseconds()));
  };
  std::uint64_t target = 0;
  {
    std::lock_guard lock(s.mutex);
    // The target is fixed before any work runs, so work scheduled by running work runs in this
    // advance only if its deadline is within the target.
    target = s.clock.nowNanoseconds() + nonNegative(by);
  }
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(s.mutex);
      const auto first = s.pending.begin();
      // A map keyed this way yields the earliest deadline first; past the target, the loop ends.
      if (first == s.pending.end() || first->first.first > target) break;
      moveClockTo(first->first.first);  // work sees its own deadline as the time
      work = std::move(first->second);
      s.pending.erase(first);
    }
    work();
    ++ran;
  }
  std::lock_guard lock(s.mutex);
  moveClockTo(target);
  return ran;
}

std::size_t ManualDelayScheduler::pendingCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->pending.size();
}

std::optional<std::chrono::nanoseconds> ManualDelayScheduler::nextDelay() const {
  std::lock_guard lock(state_->mutex);
  if (state_->pending.empty()) return std::nullopt;
  return std::chrono::nanoseconds(state_->pending.begin()->first.first - state_->clock.nowNanoseconds());
}

}  // namespace quorvel
