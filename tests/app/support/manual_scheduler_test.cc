/*
 * Tests ManualScheduler, a Scheduler whose clock moves only when advance is called. Due work runs
 * in order of due time, ties run in scheduling order, and posted work runs ahead of timers. A
 * Timer handle stops its work when cancelled or when the handle is dropped.
 */
#include "app/support/manual_scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

TEST(ManualScheduler, RunsDueWorkInOrderOfDueTimeThenScheduling) {
  // The clock starts at 0, so the now() values below are exact.
  ManualScheduler scheduler(0);
  std::vector<std::string> ran;
  auto late = scheduler.after(2.0, [&] { ran.push_back("late@" + std::to_string(scheduler.now())); });
  auto early = scheduler.after(1.0, [&] { ran.push_back("early"); });
  auto tie = scheduler.after(1.0, [&] { ran.push_back("tie"); });
  scheduler.post([&] { ran.push_back("posted"); });

  scheduler.advance(1.5);
  // Posted work runs first although it was scheduled last. early and tie share the due time 1.0
  // and run in the order after() was called. late, due at 2.0, lies outside the 1.5 window.
  EXPECT_EQ(ran, (std::vector<std::string>{"posted", "early", "tie"}));
  EXPECT_DOUBLE_EQ(scheduler.now(), 1.5);
  scheduler.advance(1.0);
  ASSERT_EQ(ran.size(), 4u);
  // late reads now() at its due time 2.0, not at the window's end 2.5. Only the prefix is compared
  // because to_string prints several decimals.
  EXPECT_EQ(ran[3].substr(0, 7), "late@2.");
  EXPECT_FALSE(late.active());
}

TEST(ManualScheduler, CancelledOrDroppedTimersNeverRun) {
  ManualScheduler scheduler;
  int runs = 0;
  auto kept = scheduler.after(1.0, [&] { ++runs; });
  kept.cancel();
  kept.cancel();
  { auto dropped = scheduler.after(1.0, [&] { ++runs; }); }
  scheduler.advance(5);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(ManualScheduler, RepeatingTimerRunsOncePerIntervalAndMayCancelItself) {
  ManualScheduler scheduler(0);
  std::vector<double> at;
  Scheduler::Timer timer;
  timer = scheduler.every(0.5, [&] {
    at.push_back(scheduler.now());
    // The callback cancels its own handle, so a 10-second window gives only the runs at 0.5, 1.0
    // and 1.5.
    if (at.size() == 3) timer.cancel();
  });
  scheduler.advance(10);
  EXPECT_EQ(at, (std::vector<double>{0.5, 1.0, 1.5}));
}

TEST(ManualScheduler, WorkScheduledWhileAdvancingRunsWhenItFallsDueInTheWindow) {
  ManualScheduler scheduler(0);
  std::vector<double> at;
  Scheduler::Timer second;
  auto first = scheduler.after(1.0, [&] {
    at.push_back(scheduler.now());
    // This timer is made at 1.0 for 1.25, past the first window ending at 1.2. It runs in the next
    // advance, which reaches 1.3.
    second = scheduler.after(0.25, [&] { at.push_back(scheduler.now()); });
  });
  scheduler.advance(1.2);
  EXPECT_EQ(at, (std::vector<double>{1.0}));
  scheduler.advance(0.1);
  EXPECT_EQ(at, (std::vector<double>{1.0, 1.25}));
}

}  // namespace
}  // namespace quorvel
