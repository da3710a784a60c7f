#pragma once

#include <cstdint>

namespace quorvel {

// A source of nanosecond time stamps, injected so tests can use a ManualClock. Thread-safe.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t nowNanoseconds() const = 0;

  // The process-wide real clocks (CLOCK_MONOTONIC and CLOCK_BOOTTIME).
  static const Clock& uptime();
  static const Clock& bootTime();
};

}  // namespace quorvel
