#include "app/support/qt_scheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

// The wiring on the real event loop; the timing rules themselves are the ManualScheduler's.
TEST(QtScheduler, PostsFromAnotherThreadAndRunsTimersOnTheGuiThread) {
  QObject context;
  QtScheduler scheduler(&context);
  QEventLoop loop;
  std::vector<int> order;
  std::thread poster([&] { scheduler.post([&] { order.push_back(1); }); });
  poster.join();
  auto cancelled = scheduler.after(0.0, [&] { order.push_back(99); });
  cancelled.cancel();
  int ticks = 0;
  Scheduler::Timer repeating = scheduler.every(0.001, [&] {
    if (++ticks == 3) {
      repeating.cancel();
      order.push_back(3);
      loop.quit();
    }
  });
  auto once = scheduler.after(0.0, [&] { order.push_back(2); });
  QTimer::singleShot(30'000, &loop, &QEventLoop::quit);  // a bound on a broken run, not a timing
  loop.exec();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(once.active());
  EXPECT_GT(scheduler.now(), 0.0);
}

// Under ThreadSanitizer this is also the hand-over's check: the work and the event that wakes
// the GUI thread for it are made on the posting threads.
TEST(QtScheduler, WorkPostedFromManyThreadsRunsOnceEachInEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kPosts = 2000;
  QObject context;
  QtScheduler scheduler(&context);
  QEventLoop loop;
  std::vector<std::vector<int>> ran(kThreads);
  int total = 0;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        scheduler.post([&, t, i] {
          ran[t].push_back(i);
          if (++total == kThreads * kPosts) loop.quit();
        });
      }
    });
  }
  QTimer::singleShot(30'000, &loop, &QEventLoop::quit);  // a bound on a broken run, not a timing
  loop.exec();  // while the posters still post: a join before it would order everything for TSan
  for (auto& poster : posters) poster.join();
  std::vector<int> expected(kPosts);
  for (int i = 0; i < kPosts; ++i) expected[i] = i;
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(ran[t], expected) << "thread " << t;
}

}  // namespace
}  // namespace quorvel
