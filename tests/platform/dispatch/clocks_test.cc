#include "platform/dispatch/clocks.h"

#include <gtest/gtest.h>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/manual_clock.h"

namespace quorvel {
namespace {

// Boot time is uptime plus the time spent suspended, so it is never behind.
TEST(ClocksTest, BootTimeIsNeverBehindUptime) {
  const std::uint64_t up = uptimeNanoseconds();
  const std::uint64_t boot = bootTimeNanoseconds();
  EXPECT_GE(boot, up);
  EXPECT_GE(uptimeNanoseconds(), up);
  EXPECT_GE(Clock::bootTime().nowNanoseconds(), boot);
  EXPECT_GE(Clock::uptime().nowNanoseconds(), up);
}

TEST(ClocksTest, ManualClockMovesOnlyWhenAdvanced) {
  ManualClock clock(5);
  EXPECT_EQ(clock.nowNanoseconds(), 5u);
  clock.advance(std::chrono::microseconds(2));
  EXPECT_EQ(clock.nowNanoseconds(), 2005u);
}

}  // namespace
}  // namespace quorvel
