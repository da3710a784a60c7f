/*
 * Tests for the settings window: which page each tab shows, whether the tabs write settings, how
 * tab hover tracks the pointer, which colours tabs and cards are painted in, and the copy button's
 * clipboard and reset timer. Each test builds a SettingsView from the fixture's dependencies_,
 * opened at a chosen tab. Helpers send enter and leave events straight to a widget, so a test
 * chooses their exact order instead of moving a real pointer.
 */
#include "app/windows/settings_view.h"

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>

#include "app/design/palette.h"
#include "app/windows/copy_button.h"
#include "app/windows/tab_bar.h"
#include "settings_fixture.h"
#include "support/qt/pixel_probe.h"

namespace quorvel {
namespace {

class SettingsViewTest : public test::SettingsFixture {
 protected:
  // The settings file includes a key the app does not know ("futureKey"). The first test checks
  // that this key survives, which shows the view never rewrites the file.
  void SetUp() override { start(R"({"version":1,"hud":false,"futureKey":{"kept":[1,2]}})"); }

  // Delivered synchronously with sendEvent, so by the time the call returns the tab bar has
  // already handled the event.
  static void enter(QWidget* widget) {
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(widget, &event);
  }
  static void leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
  }
};

TEST_F(SettingsViewTest, OpensAtTheAskedTabAndEveryTabOpensWithoutWriting) {
  SettingsView view(dependencies_, SettingsTab::about);
  view.resize(view.sizeHint());  // as its window does, on a screen tall enough
  view.show();
  // Sized to sizeHint, the view measures 640 by 588. Its minimum and maximum widths are equal, so
  // the width can't change.
  EXPECT_EQ(view.size(), QSize(640, 588));
  EXPECT_EQ(view.minimumWidth(), view.maximumWidth());
  EXPECT_TRUE(view.tabBar()->button(SettingsTab::about)->isChecked());
  EXPECT_EQ(view.page()->objectName(), "page.about");
  for (const SettingsTab tab : allSettingsTabs()) {
    QTest::mouseClick(view.tabBar()->button(tab), Qt::LeftButton);
    QApplication::processEvents();
    // Each page's objectName is "page." followed by the tab's raw value, such as "page.about" for
    // SettingsTab::about.
    EXPECT_EQ(view.page()->objectName().toStdString(), "page." + std::string(rawValue(tab)));
    EXPECT_TRUE(view.tabBar()->button(tab)->isChecked());
  }
  // Opening every page in turn must leave the settings file as it was, and the unknown "futureKey"
  // array must still hold its two items.
  EXPECT_TRUE(fileUnchanged());
  EXPECT_EQ(file().value("futureKey").toObject().value("kept").toArray().size(), 2);
}

TEST_F(SettingsViewTest, AClickOnTheSelectedTabKeepsItsPage) {
  int made = 0;
  // Counts how often the diagnostics factory runs. One call means clicking the already selected
  // tab did not build a new page.
  dependencies_.diagnosticsPage = [&made] {
    ++made;
    return new QWidget;
  };
  SettingsView view(dependencies_, SettingsTab::diagnostics);
  view.resize(view.sizeHint());  // as its window does, on a screen tall enough
  view.show();
  QWidget* page = view.page();
  QTest::mouseClick(view.tabBar()->button(SettingsTab::diagnostics), Qt::LeftButton);
  // Deletes any page that deleteLater scheduled. If the click had replaced the page, the stored
  // pointer would no longer match.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(view.page(), page);
  EXPECT_EQ(made, 1);
  EXPECT_TRUE(view.tabBar()->button(SettingsTab::diagnostics)->isChecked());
}

TEST_F(SettingsViewTest, TabsFromRawValues) {
  EXPECT_EQ(settingsTabFromRawValue("recording"), SettingsTab::recording);
  // Matching is exact and case-sensitive. A capitalised name or an empty string gives no tab.
  EXPECT_EQ(settingsTabFromRawValue("Recording"), std::nullopt);
  EXPECT_EQ(settingsTabFromRawValue(""), std::nullopt);
}

TEST_F(SettingsViewTest, HoverEndsOnTheTabEnteredLastWhateverTheEventOrder) {
  SettingsView view(dependencies_, SettingsTab::general);
  view.resize(view.sizeHint());  // as its window does, on a screen tall enough
  view.show();
  TabBar* bar = view.tabBar();
  QWidget* recording = bar->button(SettingsTab::recording);
  QWidget* diagnostics = bar->button(SettingsTab::diagnostics);

  enter(recording);
  enter(diagnostics);
  // Leaving a tab that is no longer hovered does not clear the hover, so the tab entered last
  // stays hovered.
  leave(recording);
  EXPECT_EQ(bar->hovered(), SettingsTab::diagnostics);
  leave(diagnostics);
  EXPECT_EQ(bar->hovered(), std::nullopt);

  // If the leave arrives before the next enter, the hover is briefly empty and then moves to
  // diagnostics.
  enter(recording);
  leave(recording);
  enter(diagnostics);
  EXPECT_EQ(bar->hovered(), SettingsTab::diagnostics);
}

TEST_F(SettingsViewTest, TabFillsInLightAndDark) {
  for (const bool dark : {false, true}) {
    // The appearance is set before the view is built, so the view paints in that mode from the
    // start.
    Appearance::current().dark.set(dark);
    SettingsView view(dependencies_, SettingsTab::general);
    view.resize(view.sizeHint());  // as its window does, on a screen tall enough
    view.show();
    TabBar* bar = view.tabBar();
    // The selected tab keeps its own fill under the mouse; a hovered one gets surface2.
    enter(bar->button(SettingsTab::general));
    enter(bar->button(SettingsTab::about));
    const QImage image = test::rendered(view);
    // The point 3 pixels in from the left and 12 pixels down inside each tab button, in the view's
    // coordinates, so it can be found in the rendered image.
    const auto at = [&](SettingsTab tab) { return bar->button(tab)->mapTo(&view, QPoint(3, 12)); };
    const QPoint general = at(SettingsTab::general);
    const QPoint about = at(SettingsTab::about);
    const QPoint recording = at(SettingsTab::recording);
    EXPECT_TRUE(test::pixelNear(image, general.x(), general.y(), Palette::tabSelected().resolve(dark))) << dark;
    EXPECT_TRUE(test::pixelNear(image, about.x(), about.y(), Palette::surface2().resolve(dark))) << dark;
    EXPECT_TRUE(test::pixelNear(image, recording.x(), recording.y(), Palette::background().resolve(dark))) << dark;
    // The page's ground and a card's surface.
    EXPECT_TRUE(test::pixelNear(image, 10, 300, Palette::background().resolve(dark))) << dark;
    // The hotkey control's grandparent is taken to be the card around it. The sample point sits at
    // the card's horizontal middle, 4 pixels below its top edge.
    const QWidget* card = view.page()->findChild<QWidget*>(QStringLiteral("hotkey"))->parentWidget()->parentWidget();
    const QPoint inside = card->mapTo(&view, QPoint(card->width() / 2, 4));
    EXPECT_TRUE(test::pixelNear(image, inside.x(), inside.y(), Palette::surface().resolve(dark))) << dark;
  }
}

TEST_F(SettingsViewTest, DiagnosticsPageComesFromItsFactory) {
  dependencies_.diagnosticsPage = [] {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("page.diagnostics.real"));
    return page;
  };
  SettingsView view(dependencies_, SettingsTab::diagnostics);
  EXPECT_EQ(view.page()->objectName(), "page.diagnostics.real");
}

TEST_F(SettingsViewTest, CopyButtonResetsOnePointFiveSecondsAfterEachClick) {
  CopyButton button(QStringLiteral("report <b>text</b>"), "Copy a Report for Support",
                    {QuorvelButtonStyle::Kind::secondary, 28}, scheduler_);
  button.show();
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "report <b>text</b>");
  EXPECT_TRUE(button.copied());
  EXPECT_TRUE(button.text().endsWith("Copied"));
  // The scheduler's time is advanced by hand. A second click at 1.0 s comes before the first
  // click's reset, which then happens at 1.5 s.
  scheduler_.advance(1.0);
  QTest::mouseClick(&button, Qt::LeftButton);
  scheduler_.advance(0.5);
  // The first click's reset: the second does not move it.
  EXPECT_FALSE(button.copied());
  EXPECT_EQ(button.text(), "Copy a Report for Support");
  scheduler_.advance(1.0);
  // At 2.5 s, 1.5 s after the second click, the button is still reset. The second click did not
  // schedule its own later reset.
  EXPECT_FALSE(button.copied());
}

}  // namespace
}  // namespace quorvel
