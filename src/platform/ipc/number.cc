/*
 * Keeps a kind tag and 64 raw bits. The of* factories encode a value, fromBits checks bits read
 * from the wire, and each accessor converts from whatever kind was stored, clamping to its target
 * range instead of overflowing.
 */
#include "platform/ipc/number.h"

#include <bit>
#include <cmath>
#include <limits>

namespace quorvel::ipc {

namespace {

// 2^63 and 2^64 are exact doubles; anything at or above them does not fit.
constexpr double kTwoTo63 = 9223372036854775808.0;
// Used as an exclusive upper bound: no uint64 reaches 2^64.
constexpr double kTwoTo64 = 18446744073709551616.0;

}  // namespace

Number Number::ofBool(bool v) { return Number(Kind::boolean, v ? 1 : 0); }
Number Number::ofInt64(std::int64_t v) { return Number(Kind::int64, static_cast<std::uint64_t>(v)); }
Number Number::ofUInt64(std::uint64_t v) { return Number(Kind::uint64, v); }
Number Number::ofDouble(double v) { return Number(Kind::float64, std::bit_cast<std::uint64_t>(v)); }

std::optional<Number> Number::fromBits(Kind kind, std::uint64_t bits) {
  switch (kind) {
    case Kind::boolean:
      // Only 0 and 1 are valid booleans; 2 is refused.
      if (bits > 1) return std::nullopt;
      return Number(kind, bits);
    case Kind::int64:
    case Kind::uint64:
    case Kind::float64:
      return Number(kind, bits);
  }
  // Reached only by a Kind value outside the four listed ones.
  return std::nullopt;
}

bool Number::boolValue() const {
  if (kind_ == Kind::float64) {
    const double d = std::bit_cast<double>(bits_);
    // NaN reads false. -0.0 compares equal to 0.0, so it also reads false.
    return !std::isnan(d) && d != 0.0;
  }
  return bits_ != 0;
}

std::int64_t Number::int64Value() const {
  switch (kind_) {
    case Kind::boolean:
      return static_cast<std::int64_t>(bits_);
    case Kind::int64:
      return static_cast<std::int64_t>(bits_);
    case Kind::uint64:
      // A uint64 of 2^63 or more reads as the int64 maximum.
      return bits_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : static_cast<std::int64_t>(bits_);
    case Kind::float64: {
      const double d = std::bit_cast<double>(bits_);
      if (std::isnan(d)) return 0;
      if (d >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
      // -2^63 fits exactly, so only values below it clamp; -1e19 reads as the int64 minimum.
      if (d < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
      // The cast truncates toward zero: -2.7 reads as -2.
      return static_cast<std::int64_t>(d);
    }
  }
  return 0;
}

std::uint64_t Number::uint64Value() const {
  switch (kind_) {
    case Kind::boolean:
    case Kind::uint64:
      return bits_;
    case Kind::int64: {
      const auto v = static_cast<std::int64_t>(bits_);
      return v < 0 ? 0 : static_cast<std::uint64_t>(v);
    }
    case Kind::float64: {
      const double d = std::bit_cast<double>(bits_);
      // Negative values and zero read as 0. A fraction such as 0.5 also reads as 0, through the
      // truncating cast below.
      if (std::isnan(d) || d <= 0.0) return 0;
      if (d >= kTwoTo64) return std::numeric_limits<std::uint64_t>::max();
      return static_cast<std::uint64_t>(d);
    }
  }
  return 0;
}

double Number::doubleValue() const {
  switch (kind_) {
    case Kind::boolean:
    case Kind::uint64:
      // Large values round to the nearest double: 2^64-1 reads as 2^64.
      return static_cast<double>(bits_);
    case Kind::int64:
      return static_cast<double>(static_cast<std::int64_t>(bits_));
    case Kind::float64:
      return std::bit_cast<double>(bits_);
  }
  return 0.0;
}

}  // namespace quorvel::ipc
