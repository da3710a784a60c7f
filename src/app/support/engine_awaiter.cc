/*
 * Parks suspended GUI tasks in a numbered table until their engine results arrive, then resumes
 * them on the GUI thread. Closing the receiver stops any further hand-back and destroys the tasks
 * still parked.
 */
#include "app/support/engine_awaiter.h"

namespace quorvel {

EngineAwaiter::EngineAwaiter(std::shared_ptr<EngineClient> client, Scheduler& scheduler)
    : client_(std::move(client)), receiver_(std::make_shared<Receiver>(scheduler)) {}

EngineAwaiter::~EngineAwaiter() { receiver_->close(); }

std::uint64_t EngineAwaiter::Receiver::hold(task_detail::Owner owner) {
  const std::uint64_t number = nextNumber_++;
  waiting_.emplace(number, std::move(owner));
  return number;
}

void EngineAwaiter::Receiver::hand(std::uint64_t number, std::function<void()> store) {
  const std::lock_guard lock(mutex_);
  // Null once close() ran, so a late result is dropped instead of posted.
  if (scheduler_ == nullptr) return;
  scheduler_->post([self = shared_from_this(), number, store = std::move(store)] {
    const auto found = self->waiting_.find(number);
    // Missing when close() dropped the task after this was posted.
    if (found == self->waiting_.end()) return;
    const task_detail::Owner owner = std::move(found->second);
    self->waiting_.erase(found);
    // The result is stored before resuming, so await_resume finds it filled.
    store();
    owner->resume();
  });
}

void EngineAwaiter::Receiver::close() {
  {
    const std::lock_guard lock(mutex_);
    scheduler_ = nullptr;
  }
  std::map<std::uint64_t, task_detail::Owner> dropped;
  dropped.swap(waiting_);
}

}  // namespace quorvel
