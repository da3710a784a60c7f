/*
 * Reads the monotonic and boot-time clocks as unsigned nanosecond counts through one helper, and
 * turns a monotonic start value into elapsed milliseconds.
 */
#include "platform/dispatch/clocks.h"

#include <time.h>

namespace quorvel {
namespace {

std::uint64_t nanosecondsOf(clockid_t clock) {
  timespec ts{};
  // Cannot fail for these clocks on Linux ≥ 2.6.39.
  ::clock_gettime(clock, &ts);
  // Seconds are scaled in 64 bits, so 2 s and 500 ns give 2'000'000'500.
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace

std::uint64_t uptimeNanoseconds() { return nanosecondsOf(CLOCK_MONOTONIC); }

std::uint64_t bootTimeNanoseconds() { return nanosecondsOf(CLOCK_BOOTTIME); }

double uptimeMillisecondsSince(std::uint64_t startNs) {
  // The subtraction is unsigned, so `startNs` must not be later than now.
  return static_cast<double>(uptimeNanoseconds() - startNs) / 1e6;
}

}  // namespace quorvel
