#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/support/scheduler.h"

namespace quorvel {

// Asynchronous work on the GUI thread as a C++20 coroutine returning Task<T>.
//
// - A task starts at once and runs until its first suspension: `sleepFor`, `nextTurn`, or
//   awaiting another task. It resumes from the Scheduler's timers and posted work.
// - A Task is a shared handle: copies name the same work; any number of tasks may `co_await` it,
//   also after it finished (they get a copy of the result). Dropping every handle does not stop
//   the work.
// - Cancellation is cooperative: `cancel()` sets a flag the work reads with
//   `co_await taskCancelled()`, and wakes a pending `sleepFor` early (on the next turn). A task
//   being awaited is cancelled with the task awaiting it, as if it were part of it.
// - A suspended coroutine is owned by what will resume it (a timer, posted work, the task it
//   awaits). When that goes away unrun (a scheduler destroyed with pending work), the coroutine
//   is destroyed with its locals, and so is every task awaiting it: nothing leaks.
//
// GUI thread only. Usage:
//
//   Task<int> answer(Scheduler& s) { co_await sleepFor(s, 0.5); co_return 42; }
//   Task<> caller(Scheduler& s) { int n = co_await answer(s); ... }
template <typename T = void>
class Task;

namespace task_detail {

// The one reference that can resume (or, when dropped unrun, destroy) a suspended coroutine.
struct FrameOwner {
  explicit FrameOwner(std::coroutine_handle<> h) : handle(h) {}
  FrameOwner(const FrameOwner&) = delete;
  FrameOwner& operator=(const FrameOwner&) = delete;
  ~FrameOwner() {
    if (handle) handle.destroy();
  }
  void resume() {
    if (handle) handle.resume();
  }
  std::coroutine_handle<> handle;  // empty once the coroutine has finished
};
using Owner = std::shared_ptr<FrameOwner>;

// What the handles of a task share, apart from its result.
struct CoreState {
  bool done = false;
  bool cancelled = false;
  std::vector<Owner> waiters;    // tasks suspended on this one
  std::function<void()> wake;    // set while suspended in sleepFor
};

struct PromiseBase {
  std::shared_ptr<CoreState> core;
  std::weak_ptr<FrameOwner> owner;
  Owner starter;  // holds the frame during its first run

  // Ownership of this frame, for whatever resumes it after the coroutine suspends now.
  Owner takeOwner() {
    Owner strong = owner.lock();
    starter.reset();
    return strong;
  }

  void finish() {
    if (auto strong = owner.lock()) strong->handle = {};  // the frame destroys itself
    starter.reset();
    core->done = true;
    core->wake = nullptr;
    auto waiters = std::move(core->waiters);
    for (const auto& waiter : waiters) waiter->resume();
  }

  ~PromiseBase() {
    if (core && !core->done) {
      // Destroyed while suspended: it never finishes, so neither do the tasks awaiting it.
      core->wake = nullptr;
      std::vector<Owner> dropped;
      dropped.swap(core->waiters);
    }
  }

  std::suspend_never initial_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { std::terminate(); }
};

template <typename T>
struct State : CoreState {
  std::optional<T> value;
};
template <>
struct State<void> : CoreState {};

template <typename T>
struct Promise;

template <typename T>
struct PromiseTyped : PromiseBase {
  std::shared_ptr<State<T>> state = std::make_shared<State<T>>();

  Task<T> get_return_object();
  std::suspend_never final_suspend() noexcept {
    finish();
    return {};
  }
};

template <typename T>
struct Promise : PromiseTyped<T> {
  void return_value(T value) { this->state->value = std::move(value); }
};
template <>
struct Promise<void> : PromiseTyped<void> {
  void return_void() {}
};

template <typename P>
PromiseBase& base(std::coroutine_handle<P> h) {
  return static_cast<PromiseBase&>(h.promise());
}

// Sets the flag and wakes what the task is suspended on.
inline void cancel(CoreState& core) {
  if (core.done) return;
  core.cancelled = true;
  if (auto wake = std::exchange(core.wake, nullptr)) wake();
}

// Awaiting a task makes it part of the awaiting one: cancelling the awaiting task cancels it.
template <typename T>
struct TaskAwaiter {
  std::shared_ptr<State<T>> state;
  std::shared_ptr<CoreState> awaiting;

  bool await_ready() const noexcept { return state->done; }
  template <typename P>
  void await_suspend(std::coroutine_handle<P> h) {
    auto& promise = base(h);
    awaiting = promise.core;
    state->waiters.push_back(promise.takeOwner());
    if (awaiting->cancelled) {
      cancel(*state);
    } else {
      awaiting->wake = [weak = std::weak_ptr<State<T>>(state)] {
        if (auto awaited = weak.lock()) cancel(*awaited);
      };
    }
  }
  T await_resume() const {
    if (awaiting) awaiting->wake = nullptr;
    if constexpr (!std::is_void_v<T>) return *state->value;
  }
};

}  // namespace task_detail

template <typename T>
class Task {
 public:
  using promise_type = task_detail::Promise<T>;

  bool done() const { return state_->done; }
  bool cancelled() const { return state_->cancelled; }
  // The result; only once done().
  template <typename U = T>
  const U& result() const
    requires(!std::is_void_v<U>)
  {
    return *state_->value;
  }

  // Asks the work to stop; see above. Does nothing once it is done.
  void cancel() const { task_detail::cancel(*state_); }

  // Two handles are equal when they name the same work.
  friend bool operator==(const Task& a, const Task& b) { return a.state_ == b.state_; }

  task_detail::TaskAwaiter<T> operator co_await() const { return {state_, nullptr}; }

 private:
  friend struct task_detail::PromiseTyped<T>;
  explicit Task(std::shared_ptr<task_detail::State<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<task_detail::State<T>> state_;
};

template <typename T>
Task<T> task_detail::PromiseTyped<T>::get_return_object() {
  core = state;
  auto frame = std::make_shared<FrameOwner>(std::coroutine_handle<Promise<T>>::from_promise(
      static_cast<Promise<T>&>(*this)));
  owner = frame;
  starter = std::move(frame);
  return Task<T>(state);
}

namespace task_detail {

struct CancelledAwaiter {
  bool cancelled = false;
  bool await_ready() const noexcept { return false; }
  template <typename P>
  bool await_suspend(std::coroutine_handle<P> h) noexcept {
    cancelled = base(h).core->cancelled;
    return false;
  }
  bool await_resume() const noexcept { return cancelled; }
};

struct SleepAwaiter {
  struct Slot {
    Owner owner;
    Scheduler::Timer timer;
  };

  Scheduler& scheduler;
  double seconds;
  bool wakesOnCancel;
  std::shared_ptr<CoreState> core;

  bool await_ready() const noexcept { return false; }
  template <typename P>
  bool await_suspend(std::coroutine_handle<P> h) {
    auto& promise = base(h);
    if (wakesOnCancel && promise.core->cancelled) return false;
    auto slot = std::make_shared<Slot>();
    slot->owner = promise.takeOwner();
    // The timer's work holds the slot and the slot the timer until it runs or is cancelled.
    slot->timer = scheduler.after(seconds, [slot] {
      auto owner = std::move(slot->owner);
      auto timer = std::move(slot->timer);
      if (owner) owner->resume();
    });
    if (!wakesOnCancel) return true;
    core = promise.core;
    core->wake = [weak = std::weak_ptr<Slot>(slot), &s = scheduler] {
      auto held = weak.lock();
      if (!held || !held->owner) return;
      auto timer = std::move(held->timer);
      timer.cancel();
      s.post([owner = std::move(held->owner)] { owner->resume(); });
    };
    return true;
  }
  void await_resume() const noexcept {
    if (core) core->wake = nullptr;
  }
};

struct NextTurnAwaiter {
  Scheduler& scheduler;
  bool await_ready() const noexcept { return false; }
  template <typename P>
  void await_suspend(std::coroutine_handle<P> h) {
    scheduler.post([owner = base(h).takeOwner()] { owner->resume(); });
  }
  void await_resume() const noexcept {}
};

}  // namespace task_detail

// `co_await taskCancelled()`: whether the running task has been asked to stop. Never suspends.
inline task_detail::CancelledAwaiter taskCancelled() { return {}; }

// `co_await sleepFor(scheduler, seconds)`: resumes `seconds` later, or on the next turn once the
// task is cancelled (at once when it already is). The scheduler must outlive the sleep.
inline task_detail::SleepAwaiter sleepFor(Scheduler& scheduler, double seconds) {
  return {scheduler, seconds, true, nullptr};
}

// `co_await sleepThrough(scheduler, seconds)`: resumes `seconds` later, cancelled or not.
inline task_detail::SleepAwaiter sleepThrough(Scheduler& scheduler, double seconds) {
  return {scheduler, seconds, false, nullptr};
}

// `co_await nextTurn(scheduler)`: resumes on a later turn of the GUI loop, after work posted
// before.
inline task_detail::NextTurnAwaiter nextTurn(Scheduler& scheduler) { return {scheduler}; }

}  // namespace quorvel
