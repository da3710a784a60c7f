/*
 * Checks that toHex writes two lowercase digits per byte, for both uint8_t and std::byte spans,
 * and returns an empty string for an empty span.
 */
#include "platform/hash/hex.h"

#include <array>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(HexTest, LowercaseTwoDigitsPerByte) {
  const std::array<std::uint8_t, 5> bytes{0x00, 0x0f, 0xa0, 0xff, 0x5c};
  EXPECT_EQ(toHex(bytes), "000fa0ff5c");
  EXPECT_EQ(toHex(std::as_bytes(std::span(bytes))), "000fa0ff5c");
  EXPECT_EQ(toHex(std::span<const std::uint8_t>()), "");
}

}  // namespace
}  // namespace quorvel
