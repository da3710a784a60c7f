/*
 * Checks that the desktop-app picker reads its applications folder again at each opening and
 * leaves out its own entry and entries marked NoDisplay or Hidden. The fixture writes .desktop
 * files into a temporary directory that is the picker's only search folder, opens the picker on a
 * parent widget, reads the dialog's "apps" list, then rejects the dialog.
 */
#include "app/windows/desktop_app_picker.h"

#include <QDialog>
#include <QListWidget>

#include "settings_fixture.h"

namespace quorvel {
namespace {

class DesktopAppPickerTest : public ::testing::Test {
 protected:
  void entry(const std::string& id, const std::string& keys) {
    // Every entry gets the same Type and Exec keys, so only Name and the hiding keys differ
    // between entries.
    test::writeText(dir_ / "applications" / (id + ".desktop"), "[Desktop Entry]\nType=Application\nExec=x\n" + keys);
  }
  // The names the picker lists when it opens now; it is cancelled again.
  QStringList listedNames() {
    // The dialog is always rejected, so a callback that runs means a cancel was reported as a
    // choice.
    picker_.choose(&parent_, [](std::vector<std::string>) { ADD_FAILURE() << "a cancelled picker answered"; });
    auto* dialog = parent_.findChild<QDialog*>(QStringLiteral("appPicker"));
    if (dialog == nullptr) return {QStringLiteral("no picker")};
    const auto* list = dialog->findChild<QListWidget*>(QStringLiteral("apps"));
    QStringList names;
    for (int row = 0; row < list->count(); ++row) names << list->item(row)->text();
    dialog->reject();
    // Deletes the rejected dialog now, so the next opening's findChild cannot return the old one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return names;
  }

  test::TempDir dir_;
  QWidget parent_;
  DesktopAppPicker picker_{{dir_.path()}, "org.example.Quorvel"};
};

TEST_F(DesktopAppPickerTest, ListsTheEntriesAsTheyAreAtEachOpeningButNotItselfNorHiddenOnes) {
  parent_.show();
  entry("org.example.Editor", "Name=Editor\n");
  entry("org.example.Quorvel", "Name=Quorvel\n");
  entry("org.example.Helper", "Name=Helper\nNoDisplay=true\n");
  entry("org.example.Gone", "Name=Gone\nHidden=true\n");
  // Quorvel is left out as the picker's own id, Helper for NoDisplay and Gone for Hidden.
  EXPECT_EQ(listedNames(), QStringList{"Editor"});

  entry("org.example.Browser", "Name=Browser\n");
  std::filesystem::remove(dir_ / "applications/org.example.Editor.desktop");
  EXPECT_EQ(listedNames(), QStringList{"Browser"});
}

}  // namespace
}  // namespace quorvel
