/*
 * Checks ServerTimeMap, which maps X server millisecond timestamps to local uptime seconds, using
 * the time each event was read. Within a case, readings go through one map in order, so each
 * reading can tighten the offset used for the ones after it.
 */
#include "platform/x11/server_time_map.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

struct Reading {
  std::uint32_t serverMs;
  double readSeconds;
  double expectedUptime;
};

struct TimeMapCase {
  const char* name;
  std::vector<Reading> readings;
};

TEST(ServerTimeMap, MapsEachEventToItsOwnTime) {
  // The offset is the smallest read time minus server time seen so far. In the second case, 1000
  // ms read at 100.010 gives 99.010. Then 2000 ms read at 101.002 gives 99.002. So 3000 ms maps to
  // 102.002. In the wrap case, 0x100 lies 512 ms after 0xFFFFFF00.
  const std::vector<TimeMapCase> cases = {
      {"a prompt reading, then two events read together a second late keep their spacing",
       {{1000, 100.000, 100.000}, {5000, 105.000, 104.000}, {5600, 105.000, 104.600}}},
      {"a later prompt reading tightens the offset for what follows",
       {{1000, 100.010, 100.010}, {2000, 101.002, 101.002}, {3000, 102.500, 102.002}}},
      {"the clock wraps at 2^32 ms",
       {{0xFFFFFF00u, 50.000, 50.000}, {0x00000100u, 50.512, 50.512}, {0x00000200u, 60.000, 50.768}}},
      {"an event older than the latest one seen maps before it",
       {{10000, 20.000, 20.000}, {9500, 20.000, 19.500}}},
  };
  for (const TimeMapCase& c : cases) {
    ServerTimeMap map;
    for (const Reading& r : c.readings) {
      const double mapped = map.toUptime(r.serverMs, r.readSeconds);
      EXPECT_NEAR(mapped, r.expectedUptime, 1e-6) << c.name << ", server time " << r.serverMs;
      // An event cannot happen after it was read, so the mapped time stays at or below the read
      // time.
      EXPECT_LE(mapped, r.readSeconds + 1e-9) << c.name << ": never later than its reading";
    }
  }
}

TEST(ServerTimeMap, HasNoOffsetBeforeTheFirstReading) {
  ServerTimeMap map;
  EXPECT_FALSE(map.offsetSeconds());
  map.observe(2000, 10.5);
  ASSERT_TRUE(map.offsetSeconds());
  EXPECT_NEAR(*map.offsetSeconds(), 10.5, 1e-9);
}

}  // namespace
}  // namespace quorvel
