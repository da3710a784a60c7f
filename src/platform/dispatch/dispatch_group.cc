/*
 * Keeps one count under one mutex. enter() raises it, and leave() lowers it; when it reaches zero,
 * leave() wakes every wait() and posts each routine that notify() queued while the count was above
 * zero. Routines are posted after the lock is released, each to the executor it was queued with.
 */
#include "platform/dispatch/dispatch_group.h"

#include <cstdio>
#include <cstdlib>

#include <asio/post.hpp>

namespace quorvel {

void DispatchGroup::enter() {
  std::lock_guard lock(mutex_);
  ++count_;
}

void DispatchGroup::leave() {
  std::vector<std::pair<asio::any_io_executor, std::function<void()>>> due;
  {
    std::lock_guard lock(mutex_);
    if (count_ == 0) {
      std::fprintf(stderr, "DispatchGroup %p: leave() without enter()\n", static_cast<void*>(this));
      std::abort();
    }
    // Only the leave() that brings the count to zero takes the queued routines; earlier leaves
    // return here.
    if (--count_ > 0) return;
    due.swap(notifications_);
    // Under the lock: a waiter may destroy the group as soon as it wakes.
    zero_.notify_all();
  }
  for (auto& [executor, work] : due) asio::post(executor, std::move(work));
}

void DispatchGroup::wait() {
  std::unique_lock lock(mutex_);
  zero_.wait(lock, [this] { return count_ == 0; });
}

void DispatchGroup::notify(asio::any_io_executor executor, std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (count_ > 0) {
      notifications_.emplace_back(std::move(executor), std::move(work));
      return;
    }
  }
  // The count was zero, so the work is posted at once, outside the lock.
  asio::post(executor, std::move(work));
}

}  // namespace quorvel
