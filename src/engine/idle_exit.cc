#include "engine/idle_exit.h"

#include <utility>

namespace quorvel {

IdleExit::IdleExit(std::chrono::nanoseconds timeout, std::shared_ptr<DelayScheduler> scheduler,
                   std::function<void()> onIdle)
    : timeout_(timeout),
      scheduler_(std::move(scheduler)),
      onIdle_(std::make_shared<std::function<void()>>(std::move(onIdle))) {
  const std::lock_guard lock(mutex_);
  arm();
}

IdleExit::~IdleExit() {
  const std::lock_guard lock(mutex_);
  if (pending_) pending_();
}

void IdleExit::connectionOpened() {
  const std::lock_guard lock(mutex_);
  if (++connections_ == 1 && pending_) {
    pending_();
    pending_ = nullptr;
  }
}

void IdleExit::connectionClosed() {
  const std::lock_guard lock(mutex_);
  if (connections_ > 0 && --connections_ == 0) arm();
}

void IdleExit::arm() {
  pending_ = scheduler_->after(timeout_, [onIdle = onIdle_] { (*onIdle)(); });
}

}  // namespace quorvel
