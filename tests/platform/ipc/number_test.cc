/*
 * Checks Number's conversions and bit encoding. A table gives, for Numbers built from doubles,
 * signed, unsigned and boolean values, what int64Value, uint64Value and boolValue must return. A
 * second test rebuilds each kind from its kind and raw bits.
 */
#include "platform/ipc/number.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace quorvel::ipc {
namespace {

constexpr auto kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr auto kUInt64Max = std::numeric_limits<std::uint64_t>::max();

// One row: the Number under test and the three values its accessors must give, with a name that
// SCOPED_TRACE attaches to failures.
struct ConversionCase {
  const char* name;
  Number number;
  std::int64_t int64;
  std::uint64_t uint64;
  bool boolean;
};

TEST(NumberTest, ConversionsClampInsteadOfOverflowing) {
  const double inf = std::numeric_limits<double>::infinity();
  // Doubles are cut toward zero, then clamped to the target's range: -2.9 gives -2 and 0, and -0.5
  // gives 0 yet is still true. NaN gives 0 and false.
  const ConversionCase cases[] = {
      {"NaN", Number::ofDouble(std::nan("")), 0, 0, false},
      {"+inf", Number::ofDouble(inf), kInt64Max, kUInt64Max, true},
      {"-inf", Number::ofDouble(-inf), kInt64Min, 0, true},
      {"1e300", Number::ofDouble(1e300), kInt64Max, kUInt64Max, true},
      {"-1e300", Number::ofDouble(-1e300), kInt64Min, 0, true},
      {"2^63", Number::ofDouble(9223372036854775808.0), kInt64Max, 9223372036854775808ull, true},
      {"2^64", Number::ofDouble(18446744073709551616.0), kInt64Max, kUInt64Max, true},
      {"-2^63", Number::ofDouble(-9223372036854775808.0), kInt64Min, 0, true},
      {"-2.9", Number::ofDouble(-2.9), -2, 0, true},
      {"-0.5", Number::ofDouble(-0.5), 0, 0, true},
      {"2^64-1 unsigned", Number::ofUInt64(kUInt64Max), kInt64Max, kUInt64Max, true},
      {"-1 signed", Number::ofInt64(-1), -1, 0, true},
      {"true", Number::ofBool(true), 1, 1, true},
      {"zero", Number::ofInt64(0), 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.number.int64Value(), c.int64);
    EXPECT_EQ(c.number.uint64Value(), c.uint64);
    EXPECT_EQ(c.number.boolValue(), c.boolean);
  }
  // 2^64-1 has no exact double, so the nearest one, 2^64, is expected.
  EXPECT_EQ(Number::ofUInt64(kUInt64Max).doubleValue(), 18446744073709551616.0);
}

TEST(NumberTest, BitsRoundTripAndBooleansAreStrict) {
  for (Number n : {Number::ofBool(true), Number::ofInt64(kInt64Min), Number::ofUInt64(kUInt64Max),
                   Number::ofDouble(-0.0), Number::ofDouble(std::nan(""))}) {
    // Holds even for -0.0 and NaN.
    EXPECT_EQ(Number::fromBits(n.kind(), n.bits()), n);
  }
  // Boolean bits of 2 yield no Number.
  EXPECT_FALSE(Number::fromBits(Number::Kind::boolean, 2).has_value());
  // Equality also compares the kind, so signed 1 and unsigned 1 differ.
  EXPECT_NE(Number::ofInt64(1), Number::ofUInt64(1));
}

}  // namespace
}  // namespace quorvel::ipc
