/*
 * Checks BootTimeTimer on an asio io_context. create() must add exactly one CLOCK_BOOTTIME
 * timerfd, counted through /proc/self/fdinfo. A wait on an expired timer completes with no error,
 * and cancel() ends a pending wait with operation_aborted. The timer also works with use_awaitable
 * inside a coroutine. Each test builds its own io_context and timer, and sets the expiry with
 * expiresAfter before it calls asyncWait.
 */
#include "platform/dispatch/boot_time_timer.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

// CLOCK_BOOTTIME is clock id 7 in /proc/<pid>/fdinfo of a timerfd.
int bootTimeTimerFdCount() {
  // The loop looks at every open descriptor, but only a boot-time timer's fdinfo has the clockid
  // line that is counted; both the tab and the space spelling of that line are accepted.
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fdinfo")) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (line == "clockid:\t7" || line == "clockid: 7") ++count;
    }
  }
  return count;
}

TEST(BootTimeTimerTest, WaitsOnABootTimeTimerFd) {
  asio::io_context io;
  const int before = bootTimeTimerFdCount();
  Result<BootTimeTimer> timer = BootTimeTimer::create(io.get_executor());
  ASSERT_TRUE(timer.isOk()) << timer.status().toString();
  // The count taken before create() already includes any boot-time timer that was open, so only
  // the new timer can add the one.
  EXPECT_EQ(bootTimeTimerFdCount(), before + 1);
}

TEST(BootTimeTimerTest, ExpiredTimerCompletesWithoutError) {
  asio::io_context io;
  Result<BootTimeTimer> timer = BootTimeTimer::create(io.get_executor());
  ASSERT_TRUE(timer.isOk());
  // A zero delay means the timer has already expired, so run() completes the wait at once and then
  // returns.
  ASSERT_EQ(timer->expiresAfter(std::chrono::nanoseconds(0)), Status::ok());
  std::optional<std::error_code> result;
  timer->asyncWait([&](std::error_code ec) { result = ec; });
  io.run();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(*result) << result->message();
}

TEST(BootTimeTimerTest, CancelAbortsAPendingWait) {
  asio::io_context io;
  Result<BootTimeTimer> timer = BootTimeTimer::create(io.get_executor());
  ASSERT_TRUE(timer.isOk());
  ASSERT_EQ(timer->expiresAfter(std::chrono::hours(1)), Status::ok());
  std::optional<std::error_code> result;
  timer->asyncWait([&](std::error_code ec) { result = ec; });
  // poll() runs only handlers that are ready and does not block, so the one-hour wait leaves
  // result empty.
  io.poll();
  EXPECT_FALSE(result.has_value());
  timer->cancel();
  io.run();  // returns because nothing is left to wait for
  EXPECT_EQ(result, std::error_code(asio::error::operation_aborted));
}

TEST(BootTimeTimerTest, AwaitableInACoroutine) {
  asio::io_context io;
  bool resumed = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        // The timer is created on the coroutine's own executor, and resumed is set only once the
        // co_await on the 1ns wait has returned.
        Result<BootTimeTimer> timer = BootTimeTimer::create(co_await asio::this_coro::executor);
        EXPECT_TRUE(timer.isOk());
        EXPECT_EQ(timer->expiresAfter(std::chrono::nanoseconds(1)), Status::ok());
        co_await timer->asyncWait(asio::use_awaitable);
        resumed = true;
      },
      asio::detached);
  io.run();
  EXPECT_TRUE(resumed);
}

}  // namespace
}  // namespace quorvel
