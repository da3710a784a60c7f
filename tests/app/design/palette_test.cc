/*
 * Checks each Palette colour against a table of light and dark RGB values, and that the dark value
 * is opaque. Further tests check that ink is the same object as text, that current() follows the
 * shared Appearance dark flag, and that dynamic() drops the bits above the 24-bit colour.
 */
#include "app/design/palette.h"

#include <gtest/gtest.h>

#include "app/support/appearance.h"

namespace quorvel {
namespace {

// One expected colour: a name for the failure trace, the Palette accessor, and 0xRRGGBB values for
// the light and dark appearance.
struct Row {
  const char* name;
  const DynamicColor& (*colour)();
  QRgb light;
  QRgb dark;
};

const Row kRows[] = {
    {"background", Palette::background, 0xF6F5F2, 0x1C1C1B},
    {"surface", Palette::surface, 0xFFFFFF, 0x262625},
    {"surface2", Palette::surface2, 0xF1F0EC, 0x30302E},
    {"line", Palette::line, 0xE4E2DD, 0x3A3937},
    {"lineStrong", Palette::lineStrong, 0xDAD8D2, 0x484744},
    {"divider", Palette::divider, 0xEEECE8, 0x323230},
    {"text", Palette::text, 0x1B1B1A, 0xF2F1EE},
    {"text2", Palette::text2, 0x55544F, 0xBDBBB6},
    {"text3", Palette::text3, 0x6B6A66, 0x9A9893},
    {"record", Palette::record, 0xD93A30, 0xFF5A4E},
    {"success", Palette::success, 0x1D6B3A, 0x4CC47A},
    {"warning", Palette::warning, 0x9A5B00, 0xF0A640},
    {"error", Palette::error, 0xB3261E, 0xFF6B61},
    {"ink", Palette::ink, 0x1B1B1A, 0xF2F1EE},
    {"onInk", Palette::onInk, 0xFFFFFF, 0x1B1B1A},
    {"tabSelected", Palette::tabSelected, 0xE9E7E2, 0x3A3937},
    {"control", Palette::control, 0x858380, 0x8A8883},
};

TEST(Palette, EveryColourResolvesToItsLightAndDarkValueOpaque) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.colour().resolve(false), QColor::fromRgb(row.light));
    EXPECT_EQ(row.colour().resolve(true), QColor::fromRgb(row.dark));
    EXPECT_EQ(row.colour().resolve(true).alpha(), 255);
  }
}

// Compares addresses, so ink and text must be one DynamicColor object, not two with equal values.
TEST(Palette, InkIsTheTextColourItself) { EXPECT_EQ(&Palette::ink(), &Palette::text()); }

TEST(Palette, CurrentFollowsTheAppearance) {
  // Appearance::current() is shared state, so the test ends with dark set back to false.
  Appearance::current().dark.set(true);
  EXPECT_EQ(Palette::text().current(), QColor::fromRgb(0xF2F1EE));
  Appearance::current().dark.set(false);
  EXPECT_EQ(Palette::text().current(), QColor::fromRgb(0x1B1B1A));
}

TEST(Palette, DynamicIgnoresBitsAboveTheColour) {
  // 0xFFECEAE5 has FF in the byte above the colour, yet it resolves to the same colour as
  // 0xECEAE5.
  EXPECT_EQ(Palette::dynamic(0xFFECEAE5, 0x262624).resolve(false), QColor::fromRgb(0xECEAE5));
  EXPECT_EQ(Palette::dynamic(0xECEAE5, 0x262624).resolve(true), QColor::fromRgb(0x262624));
}

}  // namespace
}  // namespace quorvel
