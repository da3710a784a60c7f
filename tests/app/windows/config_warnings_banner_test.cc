#include "app/windows/config_warnings_banner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

#include "app/windows/settings_view.h"
#include "app/windows/tab_bar.h"
#include "settings_fixture.h"

namespace quorvel {
namespace {

// The banner as the settings window shows it, above whichever tab is open.
class ConfigWarningsBannerTest : public test::SettingsFixture {
 protected:
  std::unique_ptr<SettingsView> open(SettingsTab tab = SettingsTab::general) {
    auto view = std::make_unique<SettingsView>(dependencies_, tab);
    view->show();
    QApplication::processEvents();
    return view;
  }
  template <typename T = QWidget>
  static T* find(QWidget& view, const char* name) {
    T* widget = view.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // What the banner says; empty while it is not shown.
  static QString bannerText(QWidget& view) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the banner it replaced
    auto* banner = view.findChild<QWidget*>(QStringLiteral("configWarnings"));
    QStringList texts;
    if (banner && banner->isVisible()) {
      for (QLabel* label : banner->findChildren<QLabel*>()) texts << label->text();
    }
    return texts.join("|");
  }
  std::filesystem::path copy(int index) const {
    return path_.parent_path() / ("config.json.invalid" + (index > 0 ? "." + std::to_string(index) : ""));
  }
};

TEST_F(ConfigWarningsBannerTest, ABadValueIsShownWithTheDefaultsSentenceAndTheFileCanBeShown) {
  start();
  auto view = open();
  EXPECT_EQ(bannerText(*view), "");
  editByHand(R"({"version":1,"minHoldSeconds":9})");
  QApplication::processEvents();
  const QString said = bannerText(*view);
  EXPECT_EQ(said.count('\n'), 1) << said.toStdString();
  EXPECT_TRUE(said.contains("Quorvel uses the defaults for these until the settings file is fixed."));

  QTest::mouseClick(find(*view, "showConfigFile"), Qt::LeftButton);
  ASSERT_EQ(revealer_->revealed.size(), 1u);
  EXPECT_EQ(revealer_->revealed[0], dir_ / "config/quorvel/config.json");
}

// The banner's closing sentence is said only where it is true: the defaults stand in for bad
// values, while a file that is no JSON object leaves the previous settings in place.
TEST_F(ConfigWarningsBannerTest, TheBannerSaysOneTrueThingAboutWhatIsUsed) {
  const char* defaults = "Quorvel uses the defaults for these until the settings file is fixed.";
  struct Row {
    const char* file;
    const char* says;
    bool defaultsSentence;
  };
  const Row rows[] = {
      {R"({"hud": "no"})", "hud: expected true or false; using true", true},
      {"{broken", ConfigStore::keepingPreviousWarning, false},
  };
  start();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    editByHand(row.file);
    auto view = open();
    const QString all = bannerText(*view);
    EXPECT_TRUE(all.contains(QString::fromUtf8(row.says))) << all.toStdString();
    EXPECT_EQ(all.contains(QString::fromUtf8(defaults)), row.defaultsSentence) << all.toStdString();
  }
}

// With every name for a kept copy taken, a change cannot be saved without losing what the file
// holds: the banner says where, why and what to do, and nothing of the user's is removed.
TEST_F(ConfigWarningsBannerTest, TheBannerSaysWhenTheTenthCopyCannotBeKept) {
  start();
  editByHand("{broken");
  for (int i = 0; i < ConfigStore::maxKeptCopies; ++i) test::writeText(copy(i), "{earlier " + std::to_string(i));
  auto view = open();
  QTest::mouseClick(find(*view, "sounds"), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(test::readText(path_), "{broken");
  const QString said = bannerText(*view);
  EXPECT_TRUE(said.contains(QString::fromStdString(path_.string()))) << said.toStdString();
  EXPECT_TRUE(said.contains("config.json.invalid.9")) << said.toStdString();
  EXPECT_TRUE(said.contains("Remove the copies you no longer need")) << said.toStdString();
  for (int i = 0; i < ConfigStore::maxKeptCopies; ++i) EXPECT_EQ(test::readText(copy(i)), "{earlier " + std::to_string(i));

  // Once the user has removed a copy, the next change saves this one too.
  std::filesystem::remove(copy(4));
  QTest::mouseClick(find(*view, "hud"), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(file().value("sounds").toBool());
  EXPECT_FALSE(file().value("hud").toBool());
  EXPECT_EQ(test::readText(copy(4)), "{broken");
  EXPECT_FALSE(bannerText(*view).contains("Remove the copies")) << bannerText(*view).toStdString();
}

// A change made on any tab may be the one not saved: the banner stands above every tab, and
// each of its warnings is a sentence of its own.
TEST_F(ConfigWarningsBannerTest, AChangeNotSavedOnTheRecordingTabIsShownOnEveryTab) {
  start();
  editByHand("{broken");
  for (int i = 0; i < ConfigStore::maxKeptCopies; ++i) test::writeText(copy(i), "{earlier " + std::to_string(i));
  auto view = open(SettingsTab::recording);
  QTest::mouseClick(find(*view, "lowLatencyMic"), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(test::readText(path_), "{broken");
  for (const SettingsTab tab : allSettingsTabs()) {
    SCOPED_TRACE(rawValue(tab));
    QTest::mouseClick(view->tabBar()->button(tab), Qt::LeftButton);
    QApplication::processEvents();
    const QString said = bannerText(*view);
    EXPECT_TRUE(said.contains("Remove the copies you no longer need")) << said.toStdString();
    EXPECT_TRUE(said.contains(QString(ConfigStore::keepingPreviousWarning) + ".\n")) << said.toStdString();
    for (const QString& line : said.split('\n')) EXPECT_TRUE(line.endsWith('.')) << line.toStdString();
  }
}

}  // namespace
}  // namespace quorvel
