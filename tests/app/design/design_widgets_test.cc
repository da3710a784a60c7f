/*
 * Renders the design widgets offscreen and probes pixels against palette colours, resolved for the
 * current appearance, so each parametrised test holds in both light and dark. Other tests check
 * label text formats, the text lookup in card rows, accessibility names, and that every symbol
 * name in use draws a plausible icon.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "app/design/card.h"
#include "app/design/card_divider.h"
#include "app/design/card_row.h"
#include "app/design/notice_banner.h"
#include "app/design/palette.h"
#include "app/design/quorvel_switch.h"
#include "app/design/status_glyph.h"
#include "app/design/styled_button.h"
#include "app/design/symbols.h"
#include "app/design/themed_label.h"
#include "app/support/appearance.h"
#include "support/qt/pixel_probe.h"

namespace quorvel {
namespace {

using test::pixelNear;
using test::contrast;
using test::rendered;

class DesignWidgets : public testing::TestWithParam<bool> {
 protected:
  // SetUp applies the parameter, and TearDown returns to light so later tests, including the
  // unparametrised ones, start light.
  void SetUp() override { Appearance::current().dark.set(GetParam()); }
  void TearDown() override { Appearance::current().dark.set(false); }
  bool dark() const { return GetParam(); }
};

// Names the two instances light and dark instead of by index.
INSTANTIATE_TEST_SUITE_P(LightAndDark, DesignWidgets, testing::Bool(),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

TEST_P(DesignWidgets, CardIsSurfaceInsideALineBorder) {
  // The top edge and left edge show the line colour, the inside shows surface, and the rounded
  // corner leaves (0, 0) transparent.
  Card card;
  card.addWidget(new CardRow("Title", nullptr, std::nullopt, nullptr));
  card.resize(200, 60);
  const QImage image = rendered(card);
  EXPECT_TRUE(pixelNear(image, 100, 0, Palette::line().resolve(dark())));
  EXPECT_TRUE(pixelNear(image, 0, 30, Palette::line().resolve(dark())));
  EXPECT_TRUE(pixelNear(image, 190, 5, Palette::surface().resolve(dark())));
  // The corner is rounded away.
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

TEST_P(DesignWidgets, AppearanceChangeRepaintsInTheNewColours) {
  Card card;
  card.resize(100, 40);
  // Flipping the appearance after construction must repaint the card. The label, built under the
  // flipped appearance, must follow the change back.
  Appearance::current().dark.set(!dark());
  EXPECT_TRUE(pixelNear(rendered(card), 50, 20, Palette::surface().resolve(!dark())));
  ThemedLabel label(QStringLiteral("x"), QFont(), Palette::text3(), false);
  Appearance::current().dark.set(dark());
  EXPECT_EQ(label.palette().color(QPalette::WindowText), Palette::text3().resolve(dark()));
}

TEST_P(DesignWidgets, StatusGlyphIsACircleInItsKindsColour) {
  for (const auto kind : {StatusGlyph::Kind::ok, StatusGlyph::Kind::warning, StatusGlyph::Kind::error}) {
    // At size 20, the point (3, 10) lies on the circle left of centre.
    StatusGlyph glyph(kind, 20);
    const QImage image = rendered(glyph);
    // Left of centre, clear of the white mark.
    EXPECT_TRUE(pixelNear(image, 3, 10, StatusGlyph::colour(kind).resolve(dark())));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
  }
  StatusGlyph warning(StatusGlyph::Kind::warning, 40);
  // The exclamation mark's stem, white, on the centre line.
  EXPECT_TRUE(pixelNear(rendered(warning), 20, 16, Qt::white));
}

TEST_P(DesignWidgets, DividerLeavesItsInsetsClear) {
  // With inset 20 on width 100, x 0..19 is clear, 20..83 is the divider, and 84..99 is clear,
  // which is the trailing 16 that CardDivider::insets gives.
  CardDivider divider(20);
  divider.resize(100, 1);
  const QImage image = rendered(divider);
  EXPECT_EQ(image.pixelColor(19, 0).alpha(), 0);
  EXPECT_TRUE(pixelNear(image, 20, 0, Palette::divider().resolve(dark())));
  EXPECT_TRUE(pixelNear(image, 83, 0, Palette::divider().resolve(dark())));
  EXPECT_EQ(image.pixelColor(84, 0).alpha(), 0);
}

TEST_P(DesignWidgets, DisabledPrimaryButtonKeepsFullInkUnderOverallFade) {
  StyledButton button("OK", {QuorvelButtonStyle::Kind::primary, 32});
  button.setEnabled(false);
  button.resize(button.sizeHint());
  const QImage image = rendered(button);
  // The pixel is sampled 3 px in, on the vertical middle. Its alpha must be 0.45 × 255 ≈ 115
  // within 3, and its colour full ink at that alpha, so the fade applies to the whole button
  // rather than to the fill.
  const QColor pixel = image.pixelColor(3, button.height() / 2);
  EXPECT_NEAR(pixel.alpha(), 0.45 * 255, 3);
  EXPECT_TRUE(pixelNear(image, 3, button.height() / 2,
                        QColor(Palette::ink().resolve(dark()).red(), Palette::ink().resolve(dark()).green(),
                               Palette::ink().resolve(dark()).blue(), pixel.alpha())));
  EXPECT_EQ(button.sizeHint().height(), 32);
}

// Tabbing onto a button draws a ring that stands out 3:1 from what was there, on every kind
// with a fill, light and dark.
TEST_P(DesignWidgets, FocusedButtonsShowARingOfThreeToOneContrast) {
  // Covers primary at 32 and 28, secondary at 32, and kSecondaryButton.
  for (const QuorvelButtonStyle style : {QuorvelButtonStyle{QuorvelButtonStyle::Kind::primary, 32},
                                         QuorvelButtonStyle{QuorvelButtonStyle::Kind::primary, 28},
                                         QuorvelButtonStyle{QuorvelButtonStyle::Kind::secondary, 32}, kSecondaryButton}) {
    SCOPED_TRACE((style.kind == QuorvelButtonStyle::Kind::primary ? "primary " : "secondary ") + std::to_string(style.height));
    StyledButton button("Switch to Right Alt", style);
    button.resize(button.sizeHint());
    button.show();
    QApplication::setActiveWindow(&button);
    button.clearFocus();  // an active window's one button takes the focus by itself
    ASSERT_FALSE(button.hasFocus());
    const QImage plain = rendered(button);
    button.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button.hasFocus());
    const QImage focused = rendered(button);
    // Along the top edge, the left edge and the bottom edge, 3 inside the button.
    for (const QPoint at : {QPoint(button.width() / 2, 3), QPoint(3, button.height() / 2),
                            QPoint(button.width() / 2, button.height() - 4)}) {
      // Contrast is measured between the focused pixel and the unfocused pixel at the same spot.
      EXPECT_GE(contrast(focused.pixelColor(at), plain.pixelColor(at)), 3.0)
          << "at (" << at.x() << ", " << at.y() << "): " << focused.pixelColor(at).name().toStdString() << " over "
          << plain.pixelColor(at).name().toStdString();
    }
  }
}

TEST_P(DesignWidgets, SecondaryButtonHasAStrongLineBorderAndLinkNoBackground) {
  StyledButton secondary("Open", {QuorvelButtonStyle::Kind::secondary, 28});
  secondary.resize(secondary.sizeHint());
  const QImage image = rendered(secondary);
  // The top-middle pixel must be the strong line colour and (4, 14) the surface.
  EXPECT_TRUE(pixelNear(image, secondary.width() / 2, 0, Palette::lineStrong().resolve(dark())));
  EXPECT_TRUE(pixelNear(image, 4, 14, Palette::surface().resolve(dark())));
  EXPECT_EQ(secondary.sizeHint().height(), 28);

  StyledButton link("Open", {QuorvelButtonStyle::Kind::link, 28});
  link.resize(link.sizeHint());
  // The link draws no background, so even its corner pixel is transparent.
  EXPECT_EQ(rendered(link).pixelColor(0, 0).alpha(), 0);
}

TEST(DesignText, CardRowShowsLookedUpDetailAboveVerbatimDetail) {
  // The detail text goes through a lookup that turns "menu bar" into "panel", while the verbatim
  // text is shown unchanged as plain text and laid out below the detail.
  CardRow row("Title", "Quorvel is in the menu bar right after you log in.", QStringLiteral("<b>raw</b>"), nullptr);
  row.resize(400, row.sizeHint().height());
  // Activating the layout sets the label geometries before they are compared.
  row.layout()->activate();
  ASSERT_TRUE(row.detailLabel() && row.verbatimLabel());
  EXPECT_EQ(row.detailLabel()->text(), QStringLiteral("Quorvel is in the panel right after you log in."));
  EXPECT_LT(row.detailLabel()->geometry().bottom(), row.verbatimLabel()->geometry().top());
  EXPECT_EQ(row.verbatimLabel()->text(), QStringLiteral("<b>raw</b>"));
  EXPECT_EQ(row.verbatimLabel()->textFormat(), Qt::PlainText);
}

TEST(DesignText, BannerShowsOutsideTextAsPlainText) {
  // Markup in banner text must show literally instead of being interpreted.
  NoticeBanner banner(StatusGlyph::Kind::error, QStringLiteral("<img src=x> failed"));
  const auto* label = banner.findChild<QLabel*>(QStringLiteral("text"));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text(), QStringLiteral("<img src=x> failed"));
}

TEST(DesignText, SwitchKeepsItsHiddenLabelAsAccessibleName) {
  // The label text is kept only as the accessible name; the visible text is empty and the switch
  // is checkable.
  QuorvelSwitch toggle("Open at login");
  EXPECT_EQ(toggle.accessibleName(), QStringLiteral("Open at login"));
  EXPECT_TRUE(toggle.text().isEmpty());
  EXPECT_TRUE(toggle.isCheckable());
}

TEST(Symbols, EveryNameTheAppUsesDrawsSomethingAndUnknownNamesNothing) {
  for (const char* name : {"exclamationmark.triangle.fill", "lock.fill", "keyboard", "waveform", "mic.slash.fill",
                           "macwindow", "hand.raised.fill", "checkmark", "exclamationmark", "mic",
                           "accessibility"}) {
    SCOPED_TRACE(name);
    const QImage image = Symbols::icon(QString::fromLatin1(name), Qt::red, 24).toImage();
    int opaque = 0;
    // Counts pixels with alpha above 200. An icon must have more than 24 of them and fewer than
    // three quarters of the box.
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) opaque += image.pixelColor(x, y).alpha() > 200;
    }
    EXPECT_GT(opaque, 24) << "draws next to nothing";
    EXPECT_LT(opaque, image.width() * image.height() * 3 / 4) << "fills the whole box";
  }
  // An unknown name reports has as false and draws a transparent icon.
  EXPECT_FALSE(Symbols::has(u"no.such.symbol"));
  const QImage unknown = Symbols::icon(u"no.such.symbol", Qt::red, 8).toImage();
  EXPECT_EQ(unknown.pixelColor(4, 4).alpha(), 0);
}

}  // namespace
}  // namespace quorvel
