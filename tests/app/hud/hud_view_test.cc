/*
 * Renders the real HUD view from a model and samples its pixels, in both light and dark appearance
 * chosen by the test parameter. SetUp sets the dark flag, and TearDown resets it and the
 * reduce-motion flag, so each test starts from the light appearance with motion on. The pixel
 * cases check the tint, the dot colour, the bar blend, clipping of a wide pill and the shaped
 * panel. Unparameterised tests cover the dot's breathing under reduce motion, the view's
 * accessible name and the announcer's notification element.
 */
#include "app/hud/hud_view.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>

#include "app/design/palette.h"
#include "app/hud/accessible_announcer.h"
#include "app/hud/hud_model.h"
#include "app/support/appearance.h"
#include "support/qt/pixel_probe.h"

namespace quorvel {
namespace {

using test::pixelNear;
using test::rendered;

// Runs the event loop until `done` holds or `milliseconds` pass; says whether it held.
bool runUntil(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Checks once more after the loop, so a condition that becomes true in the last slice still
  // counts.
  return done();
}

class HUDViewTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { Appearance::current().dark.set(GetParam()); }
  void TearDown() override {
    Appearance::current().dark.set(false);
    Appearance::current().reduceMotion.set(false);
  }
  // The fixed RGB value expected for the pill background in each appearance.
  QColor tint() const { return QColor::fromRgb(GetParam() ? 0x262624 : 0xECEAE5); }
  QColor text() const { return Palette::text().resolve(GetParam()); }

  HUDModel model;
};

INSTANTIATE_TEST_SUITE_P(LightAndDark, HUDViewTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

TEST_P(HUDViewTest, RecordingPillIsOpaqueTintWithARedDotAndFullBars) {
  HUDView view(model);
  view.resize(320, 48);
  model.handsFree.set(std::nullopt);
  model.state.set(HUDState::recording());
  model.levels.set(std::vector<float>(12, 1.0f));
  const QImage image = rendered(view);
  const HUDLayout& layout = view.layout();
  // Half the pill's height in from its left edge and 3 px down, which is inside the capsule and
  // past its rounded end.
  const QPointF inside = layout.pill.topLeft() + QPointF(layout.pill.height() / 2, 3);
  EXPECT_TRUE(pixelNear(image, static_cast<int>(inside.x()), static_cast<int>(inside.y()), tint()));
  const QPoint dot = layout.first(HUDLayout::Item::dot)->rect.center().toPoint();
  EXPECT_TRUE(pixelNear(image, dot.x(), dot.y(), Palette::record().resolve(GetParam())));
  // A full bar is the foreground at 75 % over the tint.
  const QRectF bar = layout.all(HUDLayout::Item::bar)[5].rect;
  const QColor fg = text();
  // The expected colour is 75 % foreground and 25 % tint, channel by channel.
  const QColor expected = QColor::fromRgbF(fg.redF() * 0.75 + tint().redF() * 0.25, fg.greenF() * 0.75 + tint().greenF() * 0.25,
                                           fg.blueF() * 0.75 + tint().blueF() * 0.25);
  // Sampled 4 px below the top of a full 20 px bar, well inside the bar.
  EXPECT_TRUE(pixelNear(image, static_cast<int>(bar.center().x()), static_cast<int>(bar.top() + 4), expected));
  // Outside the capsule the panel is clear.
  EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
}

TEST_P(HUDViewTest, TintFollowsAnAppearanceChange) {
  HUDView view(model);
  view.resize(320, 48);
  model.state.set(HUDState::transcribing());
  // The appearance flips after the state is set, so the render must take the new tint.
  Appearance::current().dark.set(!GetParam());
  const QImage image = rendered(view);
  // 18 px in from the pill's right end on its centre line, inside the tint.
  const QPointF inside = view.layout().pill.center() + QPointF(view.layout().pill.width() / 2 - 18, 0);
  EXPECT_TRUE(pixelNear(image, static_cast<int>(inside.x()), static_cast<int>(inside.y()),
                        QColor::fromRgb(!GetParam() ? 0x262624 : 0xECEAE5)));
}

TEST_P(HUDViewTest, AMessageWiderThanThePanelIsClippedAtBothEdges) {
  HUDView view(model);
  view.resize(320, 48);
  model.state.set(HUDState::message(QStringLiteral("waveform"), QString(80, QLatin1Char('W')), std::nullopt));
  const QImage image = rendered(view);
  // 80 characters are wider than the panel, so the very first and last columns are still tinted
  // because the pill runs past both edges.
  EXPECT_TRUE(pixelNear(image, 0, 9, tint()));
  EXPECT_TRUE(pixelNear(image, 319, 9, tint()));
}

TEST_P(HUDViewTest, ShapedPanelIsTintedEdgeToEdge) {
  HUDView view(model);
  view.resize(320, 48);
  // In a shaped panel even the corner pixel (1, 1) is tinted, unlike the clear corner of the
  // unshaped panel.
  view.setShaped(true);
  model.state.set(HUDState::transcribing());
  EXPECT_TRUE(pixelNear(rendered(view), 1, 1, tint()));
}

TEST(HUDView, DotStaysFullWithReduceMotionAndBreathesOtherwise) {
  HUDModel model;
  Appearance::current().reduceMotion.set(true);
  {
    HUDView view(model);
    model.state.set(HUDState::recording());
    // Waits 350 ms with the condition never true, giving any animation time to change the dot.
    runUntil([] { return false; }, 350);
    EXPECT_EQ(view.dotOpacity(), 1.0);
  }
  Appearance::current().reduceMotion.set(false);
  // Resets the state so the next view sees a fresh change into recording.
  model.state.set(HUDState::hidden());
  HUDView view(model);
  model.state.set(HUDState::recording());
  const double start = view.dotOpacity();
  // Without reduce motion the dot's opacity must fall more than 0.05 below its start within 10 s.
  EXPECT_TRUE(runUntil([&] { return view.dotOpacity() < start - 0.05; }, 10000));
}

TEST(HUDView, IsOneAccessibleElementNamedByThePill) {
  HUDModel model;
  HUDView view(model);
  model.state.set(HUDState::message(QStringLiteral("lock.fill"), QStringLiteral("<b>Blocked</b>"), QStringLiteral("why")));
  // The name carries the text as given, markup included, joined to the detail.
  EXPECT_EQ(view.accessibleName(), QStringLiteral("<b>Blocked</b>, why"));
  // No child widgets, so the view is exposed as one accessible element.
  EXPECT_TRUE(view.children().size() <= 2) << "no child widgets, only the two animations";
}

TEST(AccessibleAnnouncer, NamesItsNotificationElementWithTheAnnouncement) {
  AccessibleAnnouncer announcer;
  announcer.announce(QStringLiteral("Dictation failed. Engine connection failed"));
  EXPECT_EQ(announcer.source()->accessibleName(), QStringLiteral("Dictation failed. Engine connection failed"));
  // The source widget is never shown, but it still carries the announcement as its accessible
  // name.
  EXPECT_FALSE(announcer.source()->isVisible());
  QAccessibleInterface* element = QAccessible::queryAccessibleInterface(announcer.source());
  ASSERT_TRUE(element);
  // Screen readers speak a notification; an alert they keep silent.
  EXPECT_EQ(element->role(), QAccessible::Notification);
}

}  // namespace
}  // namespace quorvel
