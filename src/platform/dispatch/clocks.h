#pragma once

#include <cstdint>

namespace quorvel {

// CLOCK_MONOTONIC: stops while the machine sleeps. For timings and reply time limits.
std::uint64_t uptimeNanoseconds();

// CLOCK_BOOTTIME: keeps counting through suspend. For delays that must include sleep.
std::uint64_t bootTimeNanoseconds();

// Milliseconds on the uptime clock since `startNs`, a value of uptimeNanoseconds().
double uptimeMillisecondsSince(std::uint64_t startNs);

}  // namespace quorvel
