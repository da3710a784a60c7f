#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "app/support/scheduler.h"
#include "app/support/task.h"
#include "shared/engine_client.h"

namespace quorvel {

// Awaits calls of an EngineClient on the client's own executor, which the client works on
// anyway, so that no caller keeps a thread of its own just to wait. A call is a callable
// `(EngineClient&) -> asio::awaitable<T>`, invoked on that executor; its result is handed back
// exactly once: to a completion there (`run`), or to a Task on the GUI thread (`wait`). Usage:
//
//   EngineAwaiter::run(client, [](EngineClient& c) { return c.warmUp(); }, done);
//
//   EngineAwaiter engine(client, scheduler);  // in a task on the GUI thread:
//   auto waiting = engine.wait([id](EngineClient& c) { return c.beginStream(id); });
//   auto opened = co_await waiting;
class EngineAwaiter {
 public:
  template <typename Call>
  using ResultOf = typename std::invoke_result_t<Call&, EngineClient&>::value_type;

  // Runs `call` on the client's executor and hands its result to `done` there (`done()` for a
  // call without one). Any thread.
  template <typename Call, typename Done>
  static void run(std::shared_ptr<EngineClient> client, Call call, Done done);

  // For tasks on the GUI thread of `scheduler`, which must outlive this awaiter.
  EngineAwaiter(std::shared_ptr<EngineClient> client, Scheduler& scheduler);
  // Tasks still waiting are destroyed, as the task library promises; their results are dropped
  // when they come. GUI thread.
  ~EngineAwaiter();
  EngineAwaiter(const EngineAwaiter&) = delete;
  EngineAwaiter& operator=(const EngineAwaiter&) = delete;

  template <typename T, typename Call>
  class Waiting;

  // Awaited once, as a named local, by a Task on the GUI thread: suspends it while `call` runs
  // as in `run`, then resumes it on the GUI thread with the result. GCC 12 destroys an awaited
  // temporary of this kind twice.
  template <typename Call>
  Waiting<ResultOf<Call>, Call> wait(Call call) {
    return Waiting<ResultOf<Call>, Call>(client_, receiver_, std::move(call));
  }

 private:
  // What results and the GUI thread share. The suspended tasks stay on the GUI side, so a
  // task is only ever resumed or destroyed there.
  class Receiver : public std::enable_shared_from_this<Receiver> {
   public:
    explicit Receiver(Scheduler& scheduler) : scheduler_(&scheduler) {}

    // GUI thread: keeps the suspended task `owner` until `hand` resumes it; the returned
    // number names it there.
    std::uint64_t hold(task_detail::Owner owner);
    // Any thread: on the GUI thread, `store`s the result of task `number` and resumes the task,
    // unless the awaiter is gone by then.
    void hand(std::uint64_t number, std::function<void()> store);
    // GUI thread: drops what is still on its way.
    void close();

   private:
    std::mutex mutex_;
    Scheduler* scheduler_;  // not owned; null once the awaiter is gone
    // GUI thread only.
    std::map<std::uint64_t, task_detail::Owner> waiting_;
    std::uint64_t nextNumber_ = 0;
  };

  std::shared_ptr<EngineClient> client_;
  std::shared_ptr<Receiver> receiver_;
};

template <typename Call, typename Done>
void EngineAwaiter::run(std::shared_ptr<EngineClient> client, Call call, Done done) {
  const asio::any_io_executor executor = client->executor();
  auto work = [client = std::move(client), call = std::move(call),
               done = std::move(done)]() mutable -> asio::awaitable<void> {
    if constexpr (std::is_void_v<ResultOf<Call>>) {
      co_await call(*client);
      done();
    } else {
      done(co_await call(*client));
    }
  };
  asio::co_spawn(executor, std::move(work), asio::detached);
}

template <typename T, typename Call>
class EngineAwaiter::Waiting {
 public:
  Waiting(std::shared_ptr<EngineClient> client, std::shared_ptr<Receiver> receiver, Call call)
      : client_(std::move(client)), receiver_(std::move(receiver)), call_(std::move(call)) {}

  bool await_ready() const noexcept { return false; }
  template <typename P>
  void await_suspend(std::coroutine_handle<P> h) {
    const std::uint64_t number = receiver_->hold(task_detail::base(h).takeOwner());
    auto handBack = [receiver = receiver_, slot = slot_, number](auto... value) {
      receiver->hand(number, [slot, ... value = std::move(value)]() mutable { slot->emplace(std::move(value)...); });
    };
    run(client_, std::move(call_), std::move(handBack));
  }
  T await_resume() {
    if constexpr (!std::is_void_v<T>) return std::move(**slot_);
  }

 private:
  struct Nothing {};
  using Slot = std::optional<std::conditional_t<std::is_void_v<T>, Nothing, T>>;

  std::shared_ptr<EngineClient> client_;
  std::shared_ptr<Receiver> receiver_;
  Call call_;
  std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
};

}  // namespace quorvel
