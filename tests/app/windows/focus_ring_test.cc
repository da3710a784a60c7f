#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "app/design/palette.h"
#include "app/support/appearance.h"
#include "app/windows/disclosure_label.h"
#include "app/windows/tab_bar.h"
#include "support/qt/pixel_probe.h"

namespace quorvel {
namespace {

// Tabbing onto a tab (selected or not) or onto the disclosure draws a ring that stands out 3:1
// from what was there, light and dark.
class FocusRing : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { Appearance::current().dark.set(GetParam()); }
  void TearDown() override { Appearance::current().dark.set(false); }

  // What the window shows over the page's ground.
  QImage onThePage(QWidget& window) const {
    QImage image(window.size(), QImage::Format_ARGB32);
    image.fill(Palette::background().resolve(GetParam()));
    window.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  }

  void expectRingWhenTabbedOnto(QWidget& widget) const {
    widget.clearFocus();
    ASSERT_FALSE(widget.hasFocus());
    const QImage plain = onThePage(*widget.window());
    widget.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(widget.hasFocus());
    const QImage focused = onThePage(*widget.window());
    // Along the top edge, the left edge and the bottom edge, 1 inside.
    for (const QPoint inside : {QPoint(widget.width() / 2, 1), QPoint(1, widget.height() / 2),
                                QPoint(widget.width() / 2, widget.height() - 2)}) {
      const QPoint at = widget.mapTo(widget.window(), inside);
      EXPECT_GE(test::contrast(focused.pixelColor(at), plain.pixelColor(at)), 3.0)
          << "at (" << inside.x() << ", " << inside.y() << "): " << focused.pixelColor(at).name().toStdString()
          << " over " << plain.pixelColor(at).name().toStdString();
    }
  }
};

INSTANTIATE_TEST_SUITE_P(LightAndDark, FocusRing, testing::Bool(),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

TEST_P(FocusRing, ShowsOnTheSelectedTabAnotherTabAndTheDisclosure) {
  TabBar bar(SettingsTab::general);
  bar.resize(bar.sizeHint());
  bar.show();
  QApplication::setActiveWindow(&bar);
  for (const SettingsTab tab : {SettingsTab::general, SettingsTab::recording}) {
    SCOPED_TRACE(tab == SettingsTab::general ? "selected tab" : "other tab");
    expectRingWhenTabbedOnto(*bar.button(tab));
  }

  DisclosureLabel disclosure("For developers");
  disclosure.resize(disclosure.sizeHint());
  disclosure.show();
  QApplication::setActiveWindow(&disclosure);
  SCOPED_TRACE("disclosure");
  expectRingWhenTabbedOnto(disclosure);
}

}  // namespace
}  // namespace quorvel
