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

}  // namespace
}  // namespace quorvel
