#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/async_result.hpp>
#include <asio/associated_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace quorvel {

// The one-shot completion of a call that waits for a reply: the reply, the transport's error
// handler and the time limit race to `resume`, and the first one wins. Thread-safe. The waiting
// coroutine is always resumed through a post to its own executor, never on the thread that
// completed the wait.
template <typename T>
class ResumeOnce : public std::enable_shared_from_this<ResumeOnce<T>> {
 public:
  static std::shared_ptr<ResumeOnce> create() { return std::shared_ptr<ResumeOnce>(new ResumeOnce); }

  // Completes the wait with `value`, unless it already completed.
  void resume(T value) {
    std::unique_lock lock(mutex_);
    if (done_) return;
    done_ = true;
    if (!continuation_) {
      result_.emplace(std::move(value));  // the wait has not started yet
      return;
    }
    auto continuation = std::exchange(continuation_, nullptr);
    lock.unlock();
    continuation(std::move(value));
  }

  // Waits, releasing the executor, until the first `resume`. Await it once.
  asio::awaitable<T> wait() {
    return asio::async_initiate<const asio::use_awaitable_t<>, void(T)>(
        [self = this->shared_from_this()](auto handler) { self->attach(std::move(handler)); },
        asio::use_awaitable);
  }

 private:
  ResumeOnce() = default;

  template <typename Handler>
  void attach(Handler handler) {
    // std::function needs a copyable target; the handler itself is move-only.
    auto shared = std::make_shared<Handler>(std::move(handler));
    std::function<void(T)> continuation = [shared](T value) {
      auto executor = asio::get_associated_executor(*shared);
      asio::post(executor, [shared, value = std::move(value)]() mutable {
        std::move(*shared)(std::move(value));
      });
    };
    std::unique_lock lock(mutex_);
    if (result_) {
      T value = std::move(*result_);
      result_.reset();
      lock.unlock();
      continuation(std::move(value));
      return;
    }
    continuation_ = std::move(continuation);
  }

  std::mutex mutex_;
  bool done_ = false;
  std::optional<T> result_;                  // a completion that came before the wait
  std::function<void(T)> continuation_;      // the waiting coroutine, until first used
};

}  // namespace quorvel
