/*
 * Tests SerialQueue: posted work runs in order on one thread of its own, named after the label.
 * isCurrent() is true only inside the queue's own work. Destruction waits for work that is running
 * and drops pending timers without running them. retire() hands the queue off so that it finishes
 * what was posted without the caller waiting, even when called from the queue's own work. Promises
 * order the steps between the test thread and the queue thread.
 */
#include "platform/dispatch/serial_queue.h"

#include <pthread.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

std::string currentThreadName() {
  // Linux thread names hold at most 15 characters plus the terminating zero, so 16 bytes fit any
  // name.
  char name[16] = {};
  ::pthread_getname_np(::pthread_self(), name, sizeof name);
  return name;
}

TEST(SerialQueueTest, RunsWorkInOrderOnOneThreadNamedAfterTheLabel) {
  SerialQueue queue("local.brenik.quorvel.engine-client");
  EXPECT_EQ(queue.label(), "local.brenik.quorvel.engine-client");
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::promise<std::string> name;
  for (int i = 0; i < 100; ++i) {
    queue.post([&, i] {
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
      // The name is set by the last work, so waiting for it below also waits for all 100 pushes
      // before order and threads are read.
      if (i == 99) name.set_value(currentThreadName());
    });
  }
  // The label is cut to its first 15 characters.
  EXPECT_EQ(name.get_future().get(), "local.brenik.qu");
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  // The work runs on a thread other than the test's, and every item runs on that same thread.
  EXPECT_NE(threads.front(), std::this_thread::get_id());
  for (const auto& t : threads) EXPECT_EQ(t, threads.front());
}

TEST(SerialQueueTest, IsCurrentOnlyInsideItsWork) {
  SerialQueue queue("q");
  SerialQueue other("other");
  EXPECT_FALSE(queue.isCurrent());
  std::promise<std::pair<bool, bool>> seen;
  queue.post([&] { seen.set_value({queue.isCurrent(), other.isCurrent()}); });
  EXPECT_EQ(seen.get_future().get(), std::make_pair(true, false));
}

TEST(SerialQueueTest, DestructionWaitsForRunningWork) {
  auto queue = std::make_unique<SerialQueue>("q");
  std::promise<void> started;
  std::promise<void> release;
  bool finished = false;
  queue->post([&] {
    started.set_value();
    release.get_future().wait();
    finished = true;
  });
  started.get_future().wait();
  // reset() runs on another thread because the destructor waits for the work, and the work waits
  // for release, which only this thread sets.
  std::thread destroyer([&] { queue.reset(); });
  release.set_value();
  destroyer.join();
  // After join, finished is true, so the destructor did not return before the work ended.
  EXPECT_TRUE(finished);
}

TEST(SerialQueueTest, ARetiredQueueRunsWhatWasPostedThenEndsWithoutBeingWaitedFor) {
  auto queue = std::make_unique<SerialQueue>("q");
  std::promise<void> started;
  std::promise<void> release;
  std::promise<std::vector<int>> ran;
  std::vector<int> order;
  queue->post([&] {
    started.set_value();
    release.get_future().wait();
    order.push_back(1);
  });
  queue->post([&] {
    order.push_back(2);
    ran.set_value(order);
  });
  started.get_future().wait();
  SerialQueue::retire(std::move(queue));  // returns while its work still waits
  release.set_value();
  // The second work ran after the first, even though retire() returned while the first was still
  // blocked.
  EXPECT_EQ(ran.get_future().get(), (std::vector<int>{1, 2}));
}

TEST(SerialQueueTest, AQueueMayRetireItselfFromItsOwnWork) {
  auto queue = std::make_unique<SerialQueue>("q");
  std::promise<void> posted;
  std::promise<void> done;
  queue->post([&queue, &done, posted = posted.get_future().share()] {
    // Retired only once the post that brought this work has returned: asio may still be waking
    // the thread from inside that post.
    posted.wait();
    // The pointer is taken before the move, because queue is empty afterwards.
    SerialQueue* self = queue.get();
    SerialQueue::retire(std::move(queue));
    self->post([&done] { done.set_value(); });  // still its to post to: its work is not done
  });
  posted.set_value();
  done.get_future().wait();
}

TEST(SerialQueueTest, DestructionDropsPendingTimersWithoutRunningThem) {
  auto queue = std::make_unique<SerialQueue>("q");
  auto token = std::make_shared<int>(0);
  bool ran = false;
  std::promise<void> armed;
  queue->post([&, token] {
    // The timer and the token are kept alive only by the pending handler, so a use_count of 1
    // after reset shows the handler was destroyed without being run.
    auto timer = std::make_shared<asio::steady_timer>(queue->executor(), std::chrono::hours(1));
    timer->async_wait([&ran, timer, token](std::error_code) { ran = true; });
    armed.set_value();
  });
  armed.get_future().wait();
  queue.reset();
  EXPECT_FALSE(ran);
  EXPECT_EQ(token.use_count(), 1);
}

}  // namespace
}  // namespace quorvel
