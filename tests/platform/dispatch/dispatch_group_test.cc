/*
 * Tests DispatchGroup as a count of entered work. notify() posts its callback to an executor once
 * the count is zero, each callback runs once, wait() blocks until the count is zero, and leave()
 * without enter() aborts. ManualExecutor shows exactly when posted callbacks run, and SerialQueue
 * supplies a second thread for wait().
 */
#include "platform/dispatch/dispatch_group.h"

#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/manual_executor.h"
#include "platform/dispatch/serial_queue.h"

namespace quorvel {
namespace {

TEST(DispatchGroupTest, NotifyOnEmptyGroupPostsAtOnce) {
  ManualExecutor executor;
  DispatchGroup group;
  int runs = 0;
  group.notify(executor.executor(), [&] { ++runs; });
  EXPECT_EQ(runs, 0);  // posted, not run inline
  executor.runUntilIdle();
  EXPECT_EQ(runs, 1);
}

TEST(DispatchGroupTest, NotifyWaitsForTheLastLeaveAndRunsOnce) {
  ManualExecutor executor;
  DispatchGroup group;
  std::vector<int> order;
  group.enter();
  group.enter();
  group.notify(executor.executor(), [&] { order.push_back(1); });
  group.notify(executor.executor(), [&] { order.push_back(2); });
  // This leave brings the count from 2 down to 1, so nothing has been posted yet.
  group.leave();
  executor.runUntilIdle();
  EXPECT_TRUE(order.empty());
  group.leave();
  executor.runUntilIdle();
  // The last leave posts both callbacks, which run in the order they were registered.
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  // A later enter and leave cycle brings the count to zero again, but the callbacks that already
  // ran are not run a second time.
  group.enter();
  group.leave();
  executor.runUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(DispatchGroupTest, WaitReturnsOnceWorkOnAnotherThreadLeaves) {
  SerialQueue queue("group");
  DispatchGroup group;
  std::vector<int> done;
  for (int i = 0; i < 3; ++i) {
    group.enter();
    queue.post([&, i] {
      done.push_back(i);
      group.leave();
    });
  }
  group.wait();
  // The queue runs its work in the order it was posted, and wait() returning makes the pushes from
  // the queue thread visible here.
  EXPECT_EQ(done, (std::vector<int>{0, 1, 2}));
  group.wait();  // an empty group does not block
}

TEST(DispatchGroupDeathTest, LeaveWithoutEnterAborts) {
  DispatchGroup group;
  EXPECT_DEATH(group.leave(), "leave\\(\\) without enter\\(\\)");
}

}  // namespace
}  // namespace quorvel
