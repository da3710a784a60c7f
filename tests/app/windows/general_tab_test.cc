/*
 * Tests the settings window's General tab over the SettingsFixture's real store and config file.
 * Each test starts the store with a given JSON, opens the tab, drives controls by object name and
 * checks which keys the file changed. The cases cover the keys each control writes, unknown keys
 * that must be kept, and hand edits shown while the tab is open. They also cover the hotkey
 * conflict note, the paste-mode app list fed by the app picker, and list changes made while
 * another writer has the file.
 */
#include "app/windows/general_tab.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

#include "app/design/quorvel_switch.h"
#include "app/windows/segmented_picker.h"
#include "settings_fixture.h"
#include "unsettled_write.h"

namespace quorvel {
namespace {

class GeneralTabTest : public test::SettingsFixture {
 protected:
  // Shows the tab at a fixed size and processes events once, so its controls are laid out and
  // visible before a test clicks them.
  std::unique_ptr<GeneralTab> open() {
    auto tab = std::make_unique<GeneralTab>(dependencies_);
    tab->resize(640, 536);
    tab->show();
    QApplication::processEvents();
    return tab;
  }
  template <typename T = QWidget>
  static T* find(QWidget& tab, const char* name) {
    T* widget = tab.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
};

struct ControlRow {
  const char* name;
  std::function<void(GeneralTab&)> act;
  std::set<std::string> keys;
};

TEST_F(GeneralTabTest, EachControlWritesExactlyItsKeyAndUnknownKeysSurvive) {
  start(R"({"version":1,"futureKey":"kept","pasteModeApps":["org.a.A"]})");
  auto tab = open();
  EXPECT_TRUE(fileUnchanged()) << "opening wrote";
  // The rows run in order on one tab, and each is checked against the keys changed by that row
  // alone, so the second Right Alt row expects no key because the hotkey already has that value.
  const ControlRow rows[] = {
      {"hotkey menu", [](GeneralTab& t) { choose(*find<QComboBox>(t, "hotkey"), "Right Alt"); }, {"hotkey"}},
      {"same hotkey again", [](GeneralTab& t) { choose(*find<QComboBox>(t, "hotkey"), "Right Alt"); }, {}},
      {"sounds", [](GeneralTab& t) { QTest::mouseClick(find(t, "sounds"), Qt::LeftButton); }, {"sounds"}},
      {"hud", [](GeneralTab& t) { QTest::mouseClick(find(t, "hud"), Qt::LeftButton); }, {"hud"}},
      {"autoSpace by keyboard",
       [](GeneralTab& t) {
         // Focus comes first, so the Space key toggles the switch as it would for a keyboard user.
         QWidget* toggle = find(t, "autoSpace");
         toggle->setFocus();
         QTest::keyClick(toggle, Qt::Key_Space);
       },
       {"autoSpace"}},
      {"clipboard segment",
       [](GeneralTab& t) { QTest::mouseClick(find<SegmentedPicker>(t, "insertMode")->segment(1), Qt::LeftButton); },
       {"insertMode"}},
      {"typing segment",
       [](GeneralTab& t) { QTest::mouseClick(find<SegmentedPicker>(t, "insertMode")->segment(0), Qt::LeftButton); },
       {"insertMode"}},
      {"remove an app", [](GeneralTab& t) { QTest::mouseClick(find(t, "remove.org.a.A"), Qt::LeftButton); },
       {"pasteModeApps"}},
  };
  for (const ControlRow& row : rows) {
    row.act(*tab);
    QApplication::processEvents();
    EXPECT_EQ(changedKeys(), row.keys) << row.name;
  }
  // After all rows, the unknown key survives, the menu's Right Alt is stored as rightOption and
  // the app list is empty.
  const QJsonObject json = file();
  EXPECT_EQ(json.value("futureKey").toString(), "kept");
  EXPECT_EQ(json.value("hotkey").toString(), "rightOption");
  EXPECT_TRUE(json.value("sounds").toBool());
  EXPECT_FALSE(json.value("hud").toBool());
  EXPECT_FALSE(json.value("autoSpace").toBool());
  EXPECT_TRUE(json.value("pasteModeApps").toArray().isEmpty());
}

// The store opens on defaults, then the file is replaced under it; after one event turn the
// controls must show the new values.
TEST_F(GeneralTabTest, HandEditWhileOpenShowsTheStoresValues) {
  start();
  auto tab = open();
  editByHand(R"({"version":1,"sounds":true,"hotkey":"rightOption","insertMode":"paste","minHoldSeconds":9})");
  QApplication::processEvents();
  EXPECT_TRUE(find<QAbstractButton>(*tab, "sounds")->isChecked());
  EXPECT_EQ(find<QComboBox>(*tab, "hotkey")->currentText(), "Right Alt");
  // Segment 1 is the clipboard segment, the one insertMode paste selects.
  EXPECT_EQ(find<SegmentedPicker>(*tab, "insertMode")->selected(), 1);
  finishReveals(*tab);
  // With insertMode paste, the app list is not shown.
  EXPECT_FALSE(find(*tab, "pasteModeApps")->isVisible());
  // The window wrote nothing over the user's file.
  EXPECT_NE(test::readText(path_).find("\"minHoldSeconds\":9"), std::string::npos);
}

TEST_F(GeneralTabTest, ConflictNoteOnlyForTheRightSuperKeyAndItsButtonSwitches) {
  start();
  // Running a conflicting app and refreshing permissions lets the model report the conflict before
  // the tab opens.
  runningApps_->ids = AppModel::conflictingAppIDs();
  model_->refreshPermissions();
  auto tab = open();
  QWidget* note = find(*tab, "conflictNote");
  EXPECT_TRUE(note->isVisible());
  EXPECT_TRUE(find<QLabel>(*tab, "conflictText")->text().endsWith("also listens to Right Super — both apps would type the text."));
  QTest::mouseClick(find(*tab, "switchToRightOption"), Qt::LeftButton);
  // The note's button writes the hotkey and nothing else.
  EXPECT_EQ(changedKeys(), std::set<std::string>{"hotkey"});
  EXPECT_FALSE(note->isVisible());
  choose(*find<QComboBox>(*tab, "hotkey"), "Right Super");
  EXPECT_TRUE(note->isVisible());
}

TEST_F(GeneralTabTest, PasteAppsFromHostileEntriesAreShownAsTextAndAddedOnce) {
  // The entry's name carries markup and format markers, and its Exec line would create the file
  // ran if it were run, so the test can check that it never is.
  test::writeText(dir_ / "data/applications/org.evil.Tool.desktop",
            "[Desktop Entry]\nType=Application\nName=<b>Evil</b> %@ 50%1\nExec=sh -c 'touch " +
                (dir_ / "ran").string() + "'; $(id)\nIcon=/dev/zero\n");
  // This entry has no Name, so its row falls back to the application id.
  test::writeText(dir_ / "data/applications/org.plain.NoName.desktop", "[Desktop Entry]\nType=Application\nExec=x\n");
  *apps_ = InstalledApps(DesktopEntryIndex::scan({dir_ / "data"}));
  start(R"({"version":1,"pasteModeApps":["org.gone.App"]})");
  auto tab = open();
  EXPECT_FALSE(find(*tab, "noneYet")->isVisible());
  // An id that is no longer installed is still listed, under its bare id.
  EXPECT_EQ(find(*tab, "app.org.gone.App")->findChild<QLabel*>("name")->text(), "org.gone.App");

  // The answer repeats one id and includes one that is already listed; each id is stored once,
  // after the existing ones, in the order picked.
  picker_->answer = std::vector<std::string>{"org.evil.Tool", "org.evil.Tool", "org.gone.App", "org.plain.NoName"};
  QTest::mouseClick(find(*tab, "addApp"), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(changedKeys(), std::set<std::string>{"pasteModeApps"});
  const QJsonArray stored = file().value("pasteModeApps").toArray();
  EXPECT_EQ(stored, (QJsonArray{"org.gone.App", "org.evil.Tool", "org.plain.NoName"}));
  QLabel* evil = find(*tab, "app.org.evil.Tool")->findChild<QLabel*>("name");
  EXPECT_EQ(evil->text(), "<b>Evil</b> %@ 50%1");
  // Plain text format keeps the name from being read as markup.
  EXPECT_EQ(evil->textFormat(), Qt::PlainText);
  EXPECT_EQ(find(*tab, "remove.org.evil.Tool")->accessibleName(), "Remove <b>Evil</b> %@ 50%1");
  EXPECT_EQ(find(*tab, "app.org.plain.NoName")->findChild<QLabel*>("name")->text(), "org.plain.NoName");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ran"));

  // An empty answer stands for a cancelled picker.
  picker_->answer.reset();
  QTest::mouseClick(find(*tab, "addApp"), Qt::LeftButton);
  EXPECT_TRUE(fileUnchanged()) << "a cancelled picker wrote";
}

// The picker lists what is installed when it opens; the row it adds names the app by what is
// installed then too, not by what was installed when Quorvel started.
TEST_F(GeneralTabTest, AnAppInstalledAfterTheWindowOpenedIsAddedByItsName) {
  *apps_ = InstalledApps(std::make_shared<const DesktopEntryCatalog>(std::vector<std::filesystem::path>{dir_ / "data"}));
  // The catalog reads a folder in which the entry is written only after the window has opened.
  start();
  auto tab = open();
  EXPECT_FALSE(apps_->app("org.new.Editor").installed);
  test::writeText(dir_ / "data/applications/org.new.Editor.desktop",
                  "[Desktop Entry]\nType=Application\nName=New Editor\nExec=editor\n");
  picker_->answer = std::vector<std::string>{"org.new.Editor"};
  QTest::mouseClick(find(*tab, "addApp"), Qt::LeftButton);
  QApplication::processEvents();
  // The row shows the entry's Name, so the name is read when the app is added.
  EXPECT_EQ(find(*tab, "app.org.new.Editor")->findChild<QLabel*>("name")->text(), "New Editor");
}

TEST_F(GeneralTabTest, TheAppListEasesInAndOutWithTheTextInput) {
  start();
  auto tab = open();
  SegmentedPicker* mode = find<SegmentedPicker>(*tab, "insertMode");
  const auto choose = [&](bool typing) { QTest::mouseClick(mode->segment(typing ? 0 : 1), Qt::LeftButton); };
  // Choosing typing clicks segment 0, and choosing the clipboard clicks segment 1.
  expectEased(*find(*tab, "pasteModeApps"), choose);
}

TEST_F(GeneralTabTest, RemoveTakesEveryHandWrittenCopy) {
  // The hand-written list holds org.a.A twice; one removal drops both copies.
  start(R"({"version":1,"pasteModeApps":["org.a.A","org.b.B","org.a.A"]})");
  auto tab = open();
  QTest::mouseClick(find(*tab, "remove.org.a.A"), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(file().value("pasteModeApps").toArray(), QJsonArray{"org.b.B"});
}

struct SettleRow {
  const char* name;
  std::function<void(GeneralTab&)> act;
  QJsonArray apps;
};

TEST_F(GeneralTabTest, AnAppAddedOrRemovedWhileTheFileIsBeingWrittenIsSavedAndShownOnceTheWriterIsDone) {
  const std::string json = R"({"version":1,"pasteModeApps":["org.a.A"]})";
  // Each row pairs an action on the app list with the list expected in the file afterwards.
  const SettleRow rows[] = {
      {"remove", [](GeneralTab& t) { QTest::mouseClick(find(t, "remove.org.a.A"), Qt::LeftButton); }, QJsonArray{}},
      {"add",
       [this](GeneralTab& t) {
         picker_->answer = std::vector<std::string>{"org.b.B"};
         QTest::mouseClick(find(t, "addApp"), Qt::LeftButton);
       },
       QJsonArray{"org.a.A", "org.b.B"}},
  };
  for (const SettleRow& row : rows) {
    // Both kinds of unsettled write are tried for each action, each on a fresh store and a fresh
    // tab.
    for (const auto kind : {test::UnsettledWrite::Kind::utime, test::UnsettledWrite::Kind::unclosedWriter}) {
      SCOPED_TRACE(std::string(row.name) + " after " + test::UnsettledWrite::kindName(kind));
      start(json);
      auto tab = open();
      {
        // While this object lives, the file is being written with contents that hold a byHand key;
        // the end of the block finishes the write.
        test::UnsettledWrite write(path_, watcher_, kind, R"({"version":1,"pasteModeApps":["org.a.A"],"byHand":1})");
        row.act(*tab);
        // The rows the click rebuilt are gone before the writer is done.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Advances by the store's settle time while the write is still unfinished.
        scheduler_.advance(ConfigStore::settleSeconds);
      }
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_EQ(file().value("pasteModeApps").toArray(), row.apps);
      // For an unclosed writer, the saved list is merged with the writer's byHand key instead of
      // replacing it.
      if (kind == test::UnsettledWrite::Kind::unclosedWriter) {
        EXPECT_EQ(file().value("byHand").toInt(), 1);
      }
      for (const QString& app : {QStringLiteral("org.a.A"), QStringLiteral("org.b.B")}) {
        // The rows shown on the tab match the saved list, app by app.
        EXPECT_EQ(tab->findChild<QWidget*>("app." + app) != nullptr, row.apps.contains(app)) << app.toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace quorvel
