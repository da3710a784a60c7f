#pragma once

#include <cstdint>
#include <optional>

namespace quorvel::ipc {

// A tagged number that remembers how it was made (bool, signed, unsigned or double) and converts
// to the others with clamping: no conversion is undefined, NaN reads as 0.
class Number {
 public:
  enum class Kind : std::uint8_t { boolean = 0, int64 = 1, uint64 = 2, float64 = 3 };

  static Number ofBool(bool v);
  static Number ofInt64(std::int64_t v);
  static Number ofUInt64(std::uint64_t v);
  static Number ofDouble(double v);

  Kind kind() const { return kind_; }
  bool boolValue() const;            // non-zero (NaN is false)
  std::int64_t int64Value() const;   // clamped to the int64 range, doubles truncated
  std::uint64_t uint64Value() const; // negatives read 0, clamped above
  double doubleValue() const;        // nearest double

  // The stored representation, as it travels: 0/1, two's complement, or the IEEE bits.
  std::uint64_t bits() const { return bits_; }
  // The number `bits()` came from; none for a boolean other than 0 or 1.
  static std::optional<Number> fromBits(Kind kind, std::uint64_t bits);

  // Same kind and same stored bits (so NaN equals NaN).
  friend bool operator==(const Number&, const Number&) = default;

 private:
  Number(Kind kind, std::uint64_t bits) : kind_(kind), bits_(bits) {}

  Kind kind_ = Kind::int64;
  std::uint64_t bits_ = 0;  // the value's representation for its kind
};

}  // namespace quorvel::ipc
