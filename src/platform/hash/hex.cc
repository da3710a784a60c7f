/*
 * Turns bytes into lowercase hex, high nibble first; 0x3a gives "3a". The std::byte overload views
 * the same memory as uint8_t.
 */
#include "platform/hash/hex.h"

namespace quorvel {

std::string toHex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

std::string toHex(std::span<const std::byte> bytes) {
  return toHex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace quorvel
