/*
 * Tests Task coroutines driven by a ManualScheduler. A task runs eagerly up to its first
 * suspension and resumes when its timer falls due. Its result goes to every awaiter, including one
 * that starts after the task finished. A task keeps running with no handle. Cancelling a task
 * passes on to the sleep or child task it is awaiting. Work that can never resume is destroyed
 * when the scheduler holding its timer goes.
 */
#include "app/support/task.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/support/manual_scheduler.h"

namespace quorvel {
namespace {

Task<int> answerAfter(Scheduler& scheduler, double seconds, std::vector<std::string>& trace) {
  trace.push_back("start");
  co_await sleepFor(scheduler, seconds);
  trace.push_back("woke");
  co_return 42;
}

// source is taken by value, so two addOne tasks can await copies of one Task, and each gets 42
// plus 1.
Task<> addOne(Task<int> source, int& out) { out = co_await source + 1; }

TEST(Task, StartsAtOnceAndResumesWhenItsTimerFalls) {
  ManualScheduler scheduler;
  std::vector<std::string> trace;
  auto task = answerAfter(scheduler, 0.5, trace);
  // The body ran up to its first co_await inside the call itself.
  EXPECT_EQ(trace, std::vector<std::string>{"start"});
  // 0.49 seconds falls short of the 0.5 sleep, and the further 0.01 brings the timer due.
  scheduler.advance(0.49);
  EXPECT_FALSE(task.done());
  scheduler.advance(0.01);
  EXPECT_TRUE(task.done());
  EXPECT_EQ(task.result(), 42);
}

TEST(Task, EveryAwaiterGetsTheResultAlsoAfterItFinished) {
  ManualScheduler scheduler;
  std::vector<std::string> trace;
  auto source = answerAfter(scheduler, 1, trace);
  int first = 0;
  int second = 0;
  auto a = addOne(source, first);
  auto b = addOne(source, second);
  scheduler.advance(1);
  EXPECT_TRUE(a.done());
  EXPECT_TRUE(b.done());
  EXPECT_EQ(first, 43);
  EXPECT_EQ(second, 43);
  int late = 0;
  auto c = addOne(source, late);  // already finished: runs to the end at once
  EXPECT_TRUE(c.done());
  EXPECT_EQ(late, 43);
}

TEST(Task, KeepsRunningWhenEveryHandleIsDropped) {
  ManualScheduler scheduler;
  std::vector<std::string> trace;
  // The returned handle is discarded at once, yet the timer still resumes the coroutine and it
  // reaches "woke".
  answerAfter(scheduler, 1, trace);
  scheduler.advance(1);
  EXPECT_EQ(trace, (std::vector<std::string>{"start", "woke"}));
}

Task<> sleepThenReport(Scheduler& scheduler, double seconds, bool& cancelled, double& wokeAt) {
  co_await sleepFor(scheduler, seconds);
  wokeAt = scheduler.now();
  cancelled = co_await taskCancelled();
  // This co_await follows the cancel, so it returns at once; the test then sees no pending timer.
  co_await sleepFor(scheduler, seconds);  // already cancelled: no wait
}

TEST(Task, CancelWakesASleepOnTheNextTurn) {
  ManualScheduler scheduler(0);
  bool cancelled = false;
  double wokeAt = -1;
  auto task = sleepThenReport(scheduler, 10, cancelled, wokeAt);
  scheduler.advance(1);
  // cancel only schedules the wake-up. The sleep ends on the next runPending, at the scheduler's
  // current time 1, not at 10.
  task.cancel();
  EXPECT_FALSE(task.done());  // never resumed inside cancel()
  scheduler.runPending();
  EXPECT_TRUE(task.done());
  EXPECT_TRUE(cancelled);
  EXPECT_DOUBLE_EQ(wokeAt, 1);
  // Nothing is left pending: the cancelled first sleep's timer is gone and the second sleep never
  // scheduled one.
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

Task<bool> sleepAndReport(Scheduler& scheduler) {
  co_await sleepFor(scheduler, 10);
  co_return co_await taskCancelled();
}

Task<> awaitChild(Scheduler& scheduler, bool& childCancelled) {
  childCancelled = co_await sleepAndReport(scheduler);
}

TEST(Task, CancellingATaskCancelsTheTaskItAwaits) {
  ManualScheduler scheduler(0);
  bool childCancelled = false;
  auto parent = awaitChild(scheduler, childCancelled);
  scheduler.advance(1);
  // The cancel reaches the child through the parent's co_await. now() stays 1, so the child's
  // 10-second sleep did not wait.
  parent.cancel();
  scheduler.runPending();
  EXPECT_TRUE(parent.done());
  EXPECT_TRUE(childCancelled);
  EXPECT_DOUBLE_EQ(scheduler.now(), 1);
}

TEST(Task, SleepThroughIgnoresCancellation) {
  ManualScheduler scheduler(0);
  // sleepThrough waits its full 0.3 seconds although the task is cancelled before any time passes.
  auto task = [](Scheduler& s) -> Task<> { co_await sleepThrough(s, 0.3); }(scheduler);
  task.cancel();
  scheduler.advance(0.29);
  EXPECT_FALSE(task.done());
  scheduler.advance(0.01);
  EXPECT_TRUE(task.done());
}

TEST(Task, NextTurnRunsAfterWorkPostedBefore) {
  ManualScheduler scheduler;
  std::vector<std::string> trace;
  scheduler.post([&] { trace.push_back("posted"); });
  auto task = [](Scheduler& s, std::vector<std::string>& t) -> Task<> {
    // nextTurn queues behind work posted earlier, so the task resumes after "posted" and nothing
    // runs before runPending.
    co_await nextTurn(s);
    t.push_back("task");
  }(scheduler, trace);
  EXPECT_TRUE(trace.empty());
  scheduler.runPending();
  EXPECT_EQ(trace, (std::vector<std::string>{"posted", "task"}));
}

struct Flag {
  bool* destroyed;
  ~Flag() { *destroyed = true; }
};

Task<int> sleepForever(Scheduler& scheduler, bool& destroyed) {
  // The Flag sets its bool when the coroutine frame holding it is destroyed.
  Flag flag{&destroyed};
  co_await sleepFor(scheduler, 1e9);
  co_return 1;
}

Task<> awaitForever(Task<int> inner, bool& destroyed) {
  Flag flag{&destroyed};
  co_await inner;
}

TEST(Task, WorkThatCanNeverResumeIsDestroyedWithItsLocals) {
  bool innerDestroyed = false;
  bool outerDestroyed = false;
  {
    ManualScheduler scheduler;
    // Neither handle is kept. The outer task holds the inner one, and only the scheduler holds the
    // inner sleep's timer.
    awaitForever(sleepForever(scheduler, innerDestroyed), outerDestroyed);
    EXPECT_FALSE(innerDestroyed);
  }
  // Destroying the scheduler drops the pending sleep, and both frames are destroyed with their
  // Flags.
  EXPECT_TRUE(innerDestroyed);
  EXPECT_TRUE(outerDestroyed);
}

}  // namespace
}  // namespace quorvel
