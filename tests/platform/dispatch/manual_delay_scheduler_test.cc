/*
 * Tests ManualDelayScheduler, whose clock moves only through advanceBy. Due work runs in deadline
 * order, with ties kept in scheduling order, and work that a run schedules still runs in the same
 * advance if it falls due. Cancelled work never runs, and a Cancel called after the scheduler is
 * destroyed does nothing. ManualExecutor runs posted work only inside runUntilIdle, including work
 * posted from that work.
 */
#include "platform/dispatch/manual_delay_scheduler.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <asio/post.hpp>

#include "platform/dispatch/manual_executor.h"

namespace quorvel {
namespace {

using std::chrono::seconds;

class ManualDelaySchedulerTest : public testing::Test {
 protected:
  // Records the name and the scheduler's time at which each work ran.
  std::function<void()> record(std::string name) {
    // Whole seconds come from integer division, so a time of 2.999s is recorded as 2.
    return [this, name] { ran_.push_back(name + "@" + std::to_string(timers_.clock().nowNanoseconds() / 1'000'000'000)); };
  }
  ManualDelayScheduler timers_;
  std::vector<std::string> ran_;
};

TEST_F(ManualDelaySchedulerTest, RunsDueWorkInDeadlineThenSchedulingOrder) {
  (void)timers_.after(seconds(2), record("b"));
  (void)timers_.after(seconds(1), record("a"));
  (void)timers_.after(seconds(2), record("c"));
  (void)timers_.after(seconds(5), record("late"));
  EXPECT_EQ(timers_.nextDelay(), seconds(1));
  // Stopping 1ns short of the first deadline runs nothing.
  EXPECT_EQ(timers_.advanceBy(seconds(1) - std::chrono::nanoseconds(1)), 0u);
  // The clock ends at 3s minus 1ns: "a" at 1s and "b" and "c" at 2s run, 3 in all, while "late" at
  // 5s stays pending.
  EXPECT_EQ(timers_.advanceBy(seconds(2)), 3u);
  EXPECT_EQ(ran_, (std::vector<std::string>{"a@1", "b@2", "c@2"}));
  EXPECT_EQ(timers_.clock().nowNanoseconds(), 3'000'000'000u - 1);
  EXPECT_EQ(timers_.pendingCount(), 1u);
  // The time left is 5s minus (3s − 1ns), which is 2s + 1ns = 2'000'000'001ns.
  EXPECT_EQ(timers_.nextDelay(), std::chrono::nanoseconds(2'000'000'001));
}

// A reconnect-style chain: each work schedules the next one.
TEST_F(ManualDelaySchedulerTest, WorkScheduledByDueWorkRunsInTheSameAdvance) {
  std::function<void()> step = [&] {
    ran_.push_back(std::to_string(timers_.clock().nowNanoseconds() / 1'000'000'000));
    // step runs at 1s, 3s and 5s, scheduling the next one each time while fewer than 4 have run;
    // the one scheduled at 5s falls due at 7s, past the 6s advance, which leaves nextDelay 7 − 6 =
    // 1s.
    if (ran_.size() < 4) (void)timers_.after(seconds(2), step);
  };
  (void)timers_.after(seconds(1), step);
  EXPECT_EQ(timers_.advanceBy(seconds(6)), 3u);
  EXPECT_EQ(ran_, (std::vector<std::string>{"1", "3", "5"}));
  EXPECT_EQ(timers_.nextDelay(), seconds(1));
}

TEST_F(ManualDelaySchedulerTest, CancelledWorkDoesNotRun) {
  DelayScheduler::Cancel cancel = timers_.after(seconds(1), record("x"));
  (void)timers_.after(seconds(0), record("now"));
  cancel();
  // runDue runs only what is due at the current time, which is still 0: "now" runs and the
  // cancelled "x" does not.
  EXPECT_EQ(timers_.runDue(), 1u);
  EXPECT_EQ(timers_.advanceBy(seconds(10)), 0u);
  EXPECT_EQ(ran_, (std::vector<std::string>{"now@0"}));
}

TEST(ManualDelaySchedulerLifetimeTest, CancelAfterSchedulerIsGoneDoesNothing) {
  DelayScheduler::Cancel cancel;
  {
    ManualDelayScheduler timers;
    cancel = timers.after(seconds(1), [] {});
  }
  // The handle outlives the scheduler; calling it afterwards is expected to return without effect.
  cancel();
}

TEST(ManualExecutorTest, RunsPostedWorkOnlyWhenAsked) {
  ManualExecutor executor;
  std::vector<int> order;
  asio::post(executor.executor(), [&] {
    order.push_back(1);
    asio::post(executor.executor(), [&] { order.push_back(2); });
  });
  EXPECT_TRUE(order.empty());
  // The count includes the work posted from inside the first work: 2.
  EXPECT_EQ(executor.runUntilIdle(), 2u);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  asio::post(executor.executor(), [&] { order.push_back(3); });
  EXPECT_EQ(executor.runUntilIdle(), 1u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace quorvel
