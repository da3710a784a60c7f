/*
 * Tests that each hotkey's name key is its display name and its object key is "hold " plus that
 * name, and that the shipped table words both as the bare desktop key name. Because the object
 * form drops the "hold", a sentence ending in "hold " plus the localized object never reads "hold
 * hold".
 */
#include "app/design/hotkey_names.h"

#include <gtest/gtest.h>

#include "app/support/localizer.h"

namespace quorvel {
namespace {

TEST(HotkeyNames, KeysAreTheDisplayNames) {
  for (const Hotkey hotkey : Hotkey::allCases()) {
    EXPECT_EQ(std::string_view(HotkeyNames::nameKey(hotkey)), hotkey.displayName());
    EXPECT_EQ(std::string(HotkeyNames::objectKey(hotkey)), "hold " + std::string(hotkey.displayName()));
  }
  // What an empty table shows.
  EXPECT_STREQ(HotkeyNames::objectKey(Hotkey::rightOption), "hold Right ⌥");
}

// The object form translates to the bare key name because the caller's sentence already supplies
// the word hold.
TEST(HotkeyNames, ShippedTableWordsThemForThisDesktop) {
  EXPECT_EQ(HotkeyNames::localizedName(Hotkey::rightCommand), QStringLiteral("Right Super"));
  EXPECT_EQ(HotkeyNames::localizedName(Hotkey::rightOption), QStringLiteral("Right Alt"));
  EXPECT_EQ(HotkeyNames::localizedObject(Hotkey::rightCommand), QStringLiteral("Right Super"));
  EXPECT_EQ(HotkeyNames::localizedObject(Hotkey::rightOption), QStringLiteral("Right Alt"));
}

TEST(HotkeyNames, SentencesThatSayHoldDoNotSayItTwice) {
  for (const Hotkey hotkey : Hotkey::allCases()) {
    const QString line = QStringLiteral("Ready to dictate — hold ") + HotkeyNames::localizedObject(hotkey);
    EXPECT_FALSE(line.contains(QStringLiteral("hold hold"))) << line.toStdString();
  }
  EXPECT_EQ(QStringLiteral("Ready to dictate — hold ") + HotkeyNames::localizedObject(Hotkey::rightCommand),
            QStringLiteral("Ready to dictate — hold Right Super"));
}

}  // namespace
}  // namespace quorvel
