/*
 * Checks sha1 against fixed expected digests for an empty input, short and multi-block messages,
 * and a million repeated bytes.
 */
#include "platform/hash/sha1.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/hash/hex.h"

namespace quorvel {
namespace {

// Views the text as bytes and hex-encodes the 20-byte digest for comparison with the expected
// strings.
std::string sha1Hex(std::string_view text) { return toHex(sha1(std::as_bytes(std::span(text.data(), text.size())))); }

TEST(Sha1Test, KnownAnswers) {
  EXPECT_EQ(sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(sha1Hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

}  // namespace
}  // namespace quorvel
