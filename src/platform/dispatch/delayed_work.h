#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/post.hpp>

#include "platform/dispatch/delay_scheduler.h"

namespace quorvel::internal {

// The work of one DelayScheduler::after call, shared by the timer and the Cancel routine so
// that exactly one of "run" and "cancel" wins.
class DelayedWork {
 public:
  explicit DelayedWork(std::function<void()> work) : work_(std::move(work)) {}

  // Runs the work unless it was cancelled or already ran.
  void run() {
    std::function<void()> work = take();
    if (work) work();
  }
  // Returns true if this call stopped the work.
  bool cancel() {
    std::function<void()> dropped = take();  // destroyed outside the lock
    return static_cast<bool>(dropped);
  }

 private:
  std::function<void()> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(work_, nullptr);
  }

  std::mutex mutex_;
  std::function<void()> work_;
};

// Runs `work` when the armed `timer` completes. The Cancel routine may be called from any
// thread: the timer itself is only touched on `executor`.
template <typename Timer>
DelayScheduler::Cancel runWhenDue(asio::any_io_executor executor, std::shared_ptr<Timer> timer,
                                  std::function<void()> work) {
  auto shared = std::make_shared<DelayedWork>(std::move(work));
  auto onDue = [shared, timer](std::error_code ec) {
    if (!ec) shared->run();
  };
  if constexpr (requires { timer->asyncWait(onDue); }) {
    timer->asyncWait(std::move(onDue));
  } else {
    timer->async_wait(std::move(onDue));
  }
  return [shared, timer, executor = std::move(executor)] {
    if (shared->cancel()) asio::post(executor, [timer] { timer->cancel(); });
  };
}

}  // namespace quorvel::internal
