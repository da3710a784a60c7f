/*
 * Counts open connections and schedules `onIdle` after `timeout` whenever the count drops to zero,
 * and once at construction. The first connection to open cancels the pending timer. Each arming
 * takes a new number, and a timer runs `onIdle` only if it is still the latest arming and no
 * connection is open, so a late timer, or one that outlives this object, does nothing.
 */
#include "engine/idle_exit.h"

#include <utility>

namespace quorvel {

IdleExit::IdleExit(std::chrono::nanoseconds timeout, std::shared_ptr<DelayScheduler> scheduler,
                   std::function<void()> onIdle)
    : timeout_(timeout), scheduler_(std::move(scheduler)), state_(std::make_shared<State>(std::move(onIdle))) {
  const std::lock_guard lock(state_->mutex);
  arm();
}

IdleExit::~IdleExit() {
  const std::lock_guard lock(state_->mutex);
  // Raising the number first turns a timer that already fired, but has not yet taken the lock,
  // into a no-op, even if the cancel below comes too late.
  ++state_->arming;
  if (state_->pending) state_->pending();
}

void IdleExit::connectionOpened() {
  const std::lock_guard lock(state_->mutex);
  if (++state_->connections == 1 && state_->pending) {
    state_->pending();
    state_->pending = nullptr;
  }
}

void IdleExit::connectionClosed() {
  const std::lock_guard lock(state_->mutex);
  if (state_->connections > 0 && --state_->connections == 0) arm();
}

void IdleExit::arm() {
  const std::uint64_t arming = ++state_->arming;
  state_->pending = scheduler_->after(timeout_, [state = state_, arming] {
    {
      const std::lock_guard lock(state->mutex);
      if (state->connections != 0 || state->arming != arming) return;
    }
    state->onIdle();
  });
}

}  // namespace quorvel
