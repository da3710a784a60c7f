/*
 * Pins down the hotkey set: the two keys in menu order, each with its raw string, key code, device
 * mask and display name. Raw-string lookup must match exactly, and equal hotkeys must hash
 * together.
 */
#include "shared/hotkey.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unordered_set>

namespace quorvel {
namespace {

using ::testing::ElementsAre;

TEST(Hotkey, KeysInMenuOrderWithTheirCodesMasksAndNames) {
  struct Expected {
    Hotkey hotkey;
    std::string_view rawValue;
    std::uint16_t keyCode;
    std::uint64_t deviceMask;
    std::string_view displayName;
  };
  const Expected table[] = {
      {Hotkey::rightCommand, "rightCommand", 54, 0x10, "Right \xE2\x8C\x98"},  // U+2318
      {Hotkey::rightOption, "rightOption", 61, 0x40, "Right \xE2\x8C\xA5"},    // U+2325
  };
  // allCases fixes the menu order, so a new key needs a row in the table as well.
  ASSERT_THAT(Hotkey::allCases(), ElementsAre(Hotkey::rightCommand, Hotkey::rightOption));
  for (const Expected& e : table) {
    SCOPED_TRACE(e.rawValue);
    EXPECT_EQ(e.hotkey.rawValue(), e.rawValue);
    EXPECT_EQ(Hotkey::fromRawValue(e.rawValue), e.hotkey);
    EXPECT_EQ(e.hotkey.keyCode(), e.keyCode);
    EXPECT_EQ(e.hotkey.deviceMask(), e.deviceMask);
    EXPECT_EQ(e.hotkey.displayName(), e.displayName);
  }
}

TEST(Hotkey, RawValuesMatchExactly) {
  // Case and trailing whitespace both count, and an empty string matches nothing.
  EXPECT_EQ(Hotkey::fromRawValue("RightCommand"), std::nullopt);
  EXPECT_EQ(Hotkey::fromRawValue("rightOption "), std::nullopt);
  EXPECT_EQ(Hotkey::fromRawValue(""), std::nullopt);
}

TEST(Hotkey, IsHashable) {
  // rightCommand is listed twice, so a size of 2 shows equal values collapse into one entry.
  const std::unordered_set<Hotkey> keys{Hotkey::rightCommand, Hotkey::rightOption,
                                        Hotkey::rightCommand};
  EXPECT_EQ(keys.size(), 2u);
}

}  // namespace
}  // namespace quorvel
