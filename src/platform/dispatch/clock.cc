/*
 * Gives each clock kind a single function-local static instance, built on first use, whose reading
 * forwards to the matching free function.
 */
#include "platform/dispatch/clock.h"

#include "platform/dispatch/clocks.h"

namespace quorvel {
namespace {

class UptimeClock final : public Clock {
 public:
  std::uint64_t nowNanoseconds() const override { return uptimeNanoseconds(); }
};

class BootTimeClock final : public Clock {
 public:
  std::uint64_t nowNanoseconds() const override { return bootTimeNanoseconds(); }
};

}  // namespace

const Clock& Clock::uptime() {
  static const UptimeClock clock;
  return clock;
}

const Clock& Clock::bootTime() {
  static const BootTimeClock clock;
  return clock;
}

}  // namespace quorvel
