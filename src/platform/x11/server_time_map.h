#pragma once

#include <cstdint>
#include <optional>

namespace quorvel {

// Maps the X server's event times (32-bit milliseconds that wrap every 49.7 days) onto the
// uptime clock. Every server time seen is an upper bound on the offset between the two clocks:
// the server stamped it no later than we read it. The smallest bound seen is the best estimate,
// so an event read late (the reader was busy) keeps its own time as long as one earlier reading
// was prompt. Wrap-around is followed from the latest time seen; times within ±24 days of it
// are ordered correctly.
class ServerTimeMap {
 public:
  // `serverMs` was stamped no later than `readSeconds` (uptime).
  void observe(std::uint32_t serverMs, double readSeconds);
  // The uptime at which `serverMs` was stamped, after observing it at `readSeconds`; never
  // later than `readSeconds`.
  double toUptime(std::uint32_t serverMs, double readSeconds);

  std::optional<double> offsetSeconds() const { return offset_; }

 private:
  // Server milliseconds since the first time seen, wrap-around undone.
  std::int64_t unwrap(std::uint32_t serverMs);

  std::optional<std::uint32_t> latest_;
  std::int64_t latestUnwrapped_ = 0;
  std::optional<double> offset_;  // uptime − unwrapped server time, seconds
};

}  // namespace quorvel
