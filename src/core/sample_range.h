#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

namespace quorvel {

// A half-open range [lowerBound, upperBound) of absolute sample positions in one recording.
struct SampleRange {
  std::int64_t lowerBound = 0;
  std::int64_t upperBound = 0;

  // Bounds for a range that is open on that side.
  static constexpr std::int64_t kOpenLower = std::numeric_limits<std::int64_t>::min();
  static constexpr std::int64_t kOpenUpper = std::numeric_limits<std::int64_t>::max();

  std::int64_t length() const { return upperBound - lowerBound; }
  bool contains(std::int64_t position) const {
    return lowerBound <= position && position < upperBound;
  }

  friend auto operator<=>(const SampleRange&, const SampleRange&) = default;
};

}  // namespace quorvel

template <>
struct std::hash<quorvel::SampleRange> {
  std::size_t operator()(const quorvel::SampleRange& r) const noexcept {
    const std::size_t a = std::hash<std::int64_t>{}(r.lowerBound);
    const std::size_t b = std::hash<std::int64_t>{}(r.upperBound);
    return a ^ (b + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
  }
};
