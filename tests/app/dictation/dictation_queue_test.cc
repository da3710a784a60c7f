/*
 * Runs queued turns as coroutines on a manual scheduler, handing each one the turn before it so
 * that the turns can finish in order. The queue counts pending turns, calls an idle handler when
 * the last one ends and keeps its sequence numbers across idle periods.
 */
#include "app/dictation/dictation_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/support/manual_scheduler.h"

namespace quorvel {
namespace {

TEST(DictationQueue, EachTurnAwaitsTheOneBeforeAndTheQueueForgetsItWhenIdle) {
  ManualScheduler scheduler(0);
  DictationQueue queue(scheduler);
  int idle = 0;
  queue.setOnIdle([&] { ++idle; });
  std::vector<std::string> inserted;
  std::vector<DictationQueue::Turn> turns;

  // The first turn is recognised slowly, the second fast: the second still inserts after it.
  auto turn = [&](std::string text, double recognise) {
    return [&, text, recognise](DictationQueue::Turn t) -> Task<> {
      turns.push_back(t);
      co_await sleepFor(scheduler, recognise);
      if (t.previous) co_await *t.previous;
      inserted.push_back(text);
    };
  };
  queue.enqueue(turn("first", 2));
  queue.enqueue(turn("second", 0.5));
  EXPECT_EQ(queue.pendingCount(), 2u);
  // At 1 s the second turn has finished recognising (0.5 s) but is waiting on the first turn (2
  // s), so nothing has been inserted yet.
  scheduler.advance(1);
  EXPECT_TRUE(inserted.empty());
  // At 2 s the first turn inserts, and the second, waiting on it, inserts right after.
  scheduler.advance(1);
  EXPECT_EQ(inserted, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(idle, 1);
  EXPECT_EQ(queue.pendingCount(), 0u);
  ASSERT_EQ(turns.size(), 2u);
  EXPECT_FALSE(turns[0].previous);
  ASSERT_TRUE(turns[1].previous);
  // The second turn's handle to the first is done by the time both have inserted.
  EXPECT_TRUE(turns[1].previous->done());

  queue.enqueue(turn("third", 0));
  scheduler.runPending();
  ASSERT_EQ(turns.size(), 3u);
  // The table was emptied at idle, so a new turn gets no previous even though numbering continues.
  EXPECT_FALSE(turns[2].previous);  // nothing was pending
  EXPECT_EQ(queue.sequence(), 3);   // numbers go on across idle periods
  EXPECT_EQ(idle, 2);
}

// A turn that completes without suspending is still removed from the table, and idle fires exactly
// once after `runPending`.
TEST(DictationQueue, WorkThatFinishesAtOnceStillLeavesTheTableEmpty) {
  ManualScheduler scheduler;
  DictationQueue queue(scheduler);
  int idle = 0;
  queue.setOnIdle([&] { ++idle; });
  queue.enqueue([](DictationQueue::Turn) -> Task<> { co_return; });
  scheduler.runPending();
  EXPECT_EQ(queue.pendingCount(), 0u);
  EXPECT_EQ(idle, 1);
}

}  // namespace
}  // namespace quorvel
