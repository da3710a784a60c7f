/*
 * Checks the values the design types derive without drawing anything: button padding, corner
 * radius, height, fill, border, underline and opacity by kind and state; divider insets; and
 * monospace tracking by font size.
 */
#include <gtest/gtest.h>

#include "app/design/card_divider.h"
#include "app/design/mono_text.h"
#include "app/design/palette.h"
#include "app/design/quorvel_button_style.h"

namespace quorvel {
namespace {

using Kind = QuorvelButtonStyle::Kind;

TEST(QuorvelButtonStyle, ThirtyTwoIsLargeAndJustBelowIsSmall) {
  // 32 is the threshold. At 32 the padding is 16 and the radius 8; at 31.9 they are 12 and 7, and
  // the fixed height stays as given.
  const QuorvelButtonStyle large{Kind::secondary, 32};
  const QuorvelButtonStyle small{Kind::secondary, 31.9};
  EXPECT_EQ(large.horizontalPadding(), 16);
  EXPECT_EQ(large.cornerRadius(), 8);
  EXPECT_EQ(small.horizontalPadding(), 12);
  EXPECT_EQ(small.cornerRadius(), 7);
  EXPECT_EQ(small.fixedHeight(), 31.9);
}

TEST(QuorvelButtonStyle, LinkHasNoBackgroundBorderHeightOrPaddingAndUnderlinesOnHover) {
  const QuorvelButtonStyle link{Kind::link, 40};
  EXPECT_EQ(link.horizontalPadding(), 0);
  EXPECT_FALSE(link.fixedHeight());
  EXPECT_FALSE(link.fill(true));
  EXPECT_FALSE(link.bordered());
  EXPECT_TRUE(link.underlined(true));
  EXPECT_FALSE(link.underlined(false));
  EXPECT_FALSE((QuorvelButtonStyle{Kind::primary, 32}.underlined(true)));
}

TEST(QuorvelButtonStyle, FillsByKindAndHover) {
  // Primary fills with ink at full opacity, 0.85 when hovered, with onInk labels. Secondary swaps
  // surface for surface2 on hover and has a border.
  const QuorvelButtonStyle primary{Kind::primary, 32};
  EXPECT_EQ(primary.fill(false)->colour, &Palette::ink());
  EXPECT_EQ(primary.fill(false)->opacity, 1.0);
  EXPECT_EQ(primary.fill(true)->opacity, 0.85);
  EXPECT_EQ(&primary.labelColour(), &Palette::onInk());
  const QuorvelButtonStyle secondary{Kind::secondary, 28};
  EXPECT_EQ(secondary.fill(false)->colour, &Palette::surface());
  EXPECT_EQ(secondary.fill(true)->colour, &Palette::surface2());
  EXPECT_TRUE(secondary.bordered());
}

TEST(QuorvelButtonStyle, OpacityAndHoverLookByEnabledPressedAndHovering) {
  struct Case {
    bool enabled, pressed, hovering;
    double opacity;
    bool hoverLook;
  };
  // Pressing lowers an enabled button to 0.75, and a disabled one is 0.45 whatever else applies.
  // The hover look needs the button to be both enabled and hovered.
  const Case cases[] = {
      {true, false, false, 1.0, false},  {true, true, false, 0.75, false},  {true, false, true, 1.0, true},
      {false, false, false, 0.45, false}, {false, true, true, 0.45, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.enabled << c.pressed << c.hovering);
    EXPECT_EQ(QuorvelButtonStyle::opacity(c.enabled, c.pressed), c.opacity);
    EXPECT_EQ(QuorvelButtonStyle::hoverLook(c.enabled, c.hovering), c.hoverLook);
  }
  // A disabled primary that is hovered and pressed keeps its full ink under 0.45.
  const QuorvelButtonStyle primary{Kind::primary, 32};
  EXPECT_EQ(primary.fill(QuorvelButtonStyle::hoverLook(false, true))->opacity, 1.0);
}

TEST(CardDivider, InsetZeroSpansTheWidthAndAnyInsetLeavesSixteenTrailing) {
  // Any non-zero inset, such as 20, gives a leading inset equal to it and a trailing inset of 16.
  EXPECT_EQ(CardDivider::insets(0), (CardDivider::Insets{0, 0}));
  EXPECT_EQ(CardDivider::insets(20), (CardDivider::Insets{20, 16}));
}

TEST(MonoText, TrackedFromFifteen) {
  // Tracking is 0.8 from size 15 up and 0 below it.
  EXPECT_EQ(MonoText::tracking(15), 0.8);
  EXPECT_EQ(MonoText::tracking(14.9), 0.0);
}

}  // namespace
}  // namespace quorvel
