/*
 * Runs the same tests against SteadyDelayScheduler and BootTimeDelayScheduler through the
 * DelayScheduler interface, each built by a factory on the fixture's io_context. They check that
 * after() runs due work on that executor, and that the returned Cancel keeps pending work from
 * ever running. Cancelling also releases the work, may be repeated, and does nothing once the work
 * has run.
 */
#include "platform/dispatch/delay_scheduler.h"

#include <functional>
#include <memory>
#include <vector>

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "platform/dispatch/boot_time_delay_scheduler.h"
#include "platform/dispatch/steady_delay_scheduler.h"

namespace quorvel {
namespace {

using Factory = std::function<std::unique_ptr<DelayScheduler>(asio::io_context&)>;

class RealDelaySchedulerTest : public testing::TestWithParam<Factory> {
 protected:
  asio::io_context io_;
  // Members are built in the order they are declared, so io_ exists before the factory uses it;
  // they are destroyed in the reverse order, so the scheduler goes before io_.
  std::unique_ptr<DelayScheduler> scheduler_ = GetParam()(io_);
};

TEST_P(RealDelaySchedulerTest, RunsDueWorkOnItsExecutor) {
  bool onExecutor = false;
  int runs = 0;
  (void)scheduler_->after(std::chrono::nanoseconds(0), [&] {
    onExecutor = io_.get_executor().running_in_this_thread();
    ++runs;
  });
  io_.run();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(onExecutor);
}

TEST_P(RealDelaySchedulerTest, CancelledWorkNeverRunsAndReleasesTheTimer) {
  int runs = 0;
  // The work lambda holds a copy of this shared_ptr, so a use_count of 1 after cancel and run
  // shows that the scheduler has dropped the work.
  auto work = std::make_shared<int>(0);
  DelayScheduler::Cancel cancel = scheduler_->after(std::chrono::hours(1), [&runs, work] { ++runs; });
  cancel();
  cancel();  // a second call does nothing
  io_.run();  // returns only because the timer is gone
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(work.use_count(), 1);
}

TEST_P(RealDelaySchedulerTest, CancelAfterRunningDoesNothing) {
  int runs = 0;
  DelayScheduler::Cancel cancel = scheduler_->after(std::chrono::nanoseconds(1), [&] { ++runs; });
  io_.run();
  cancel();
  // run() has already stopped io_, so restart() is needed before a second run() can show that
  // nothing is left to run.
  io_.restart();
  io_.run();
  EXPECT_EQ(runs, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, RealDelaySchedulerTest,
    testing::Values(
        Factory([](asio::io_context& io) -> std::unique_ptr<DelayScheduler> {
          return std::make_unique<SteadyDelayScheduler>(io.get_executor());
        }),
        Factory([](asio::io_context& io) -> std::unique_ptr<DelayScheduler> {
          return std::make_unique<BootTimeDelayScheduler>(io.get_executor());
        })),
    [](const testing::TestParamInfo<Factory>& info) { return info.index == 0 ? "steady" : "bootTime"; });

}  // namespace
}  // namespace quorvel
