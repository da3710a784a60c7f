/*
 * Unwraps 32-bit server times against the latest one seen, and keeps the smallest observed
 * uptime-minus-server-time offset, which toUptime adds to convert a time.
 */
#include "platform/x11/server_time_map.h"

#include <algorithm>

namespace quorvel {

std::int64_t ServerTimeMap::unwrap(std::uint32_t serverMs) {
  if (!latest_) {
    latest_ = serverMs;
    latestUnwrapped_ = 0;
    return 0;
  }
  // The signed distance to the latest time seen, modulo 2^32.
  const auto step = static_cast<std::int32_t>(serverMs - *latest_);
  const std::int64_t unwrapped = latestUnwrapped_ + step;
  // Only forward steps move the reference point, so a late, older event leaves it unchanged.
  if (step > 0) {
    latest_ = serverMs;
    latestUnwrapped_ = unwrapped;
  }
  return unwrapped;
}

void ServerTimeMap::observe(std::uint32_t serverMs, double readSeconds) {
  const double bound = readSeconds - static_cast<double>(unwrap(serverMs)) / 1000;
  // Keeping the minimum means one promptly read time keeps the offset low.
  offset_ = offset_ ? std::min(*offset_, bound) : bound;
}

double ServerTimeMap::toUptime(std::uint32_t serverMs, double readSeconds) {
  observe(serverMs, readSeconds);
  // The offset is at most `readSeconds` minus this unwrapped time, so the result never exceeds
  // `readSeconds`.
  return static_cast<double>(unwrap(serverMs)) / 1000 + *offset_;
}

}  // namespace quorvel
