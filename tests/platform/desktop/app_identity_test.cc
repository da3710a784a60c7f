/*
 * Tests how installed applications are indexed and how a window's facts are turned into a desktop
 * file id. The fixture writes two data folders, a before b, holding real, shadowed, nested,
 * hostile and broken entries. It also writes a fake /proc tree under the temporary root and scans
 * both folders plus a missing one into index_. The tests check which ids survive the scan, the
 * order in which AppIdentity tries GTK ids, window classes, Flatpak info, systemd units and
 * executables, how unit names map to ids, and that DesktopEntryCatalog rereads changed folders
 * while snapshots already handed out stay unchanged.
 */
#include "platform/desktop/app_identity.h"

#include <gtest/gtest.h>

#include "platform/desktop/desktop_entry_index.h"
#include "support/temp_dir.h"
#include "support/write_file.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Collects ids in the order entries() yields them; the first test expects that order to be sorted
// by id.
std::vector<std::string> ids(const DesktopEntryIndex& index) {
  std::vector<std::string> out;
  for (const DesktopEntry& e : index.entries()) out.push_back(e.id);
  return out;
}

class AppIdentityTest : public testing::Test {
 protected:
  AppIdentityTest() {
    // a is scanned first in the list passed to scan, so its entries shadow b's entries with the
    // same id.
    const fs::path a = root_ / "data-a/applications";
    const fs::path b = root_ / "data-b/applications";
    // The folder name has a space, so the quoted Exec below must be split correctly for the
    // executable match of pid 104.
    editor_ = root_ / "opt/Editor Suite/editor";
    test::writeFile(editor_, "#!/bin/sh\n");
    test::writeFile(a / "org.example.Editor.desktop",
                    "[Desktop Entry]\nType=Application\nName=Editor\nIcon=editor\nStartupWMClass=EditorWin\n"
                    "Exec=\"" + editor_.string() + "\" %F\n");
    // Same id as in a; its name "Shadowed" must never be the one found.
    test::writeFile(b / "org.example.Editor.desktop", "[Desktop Entry]\nType=Application\nName=Shadowed\nExec=x\n");
    // The subfolder becomes part of the id, giving "kde-konsole" in the expected list.
    test::writeFile(a / "kde/konsole.desktop", "[Desktop Entry]\nType=Application\nName=Konsole\nExec=konsole\n");
    test::writeFile(a / "google-chrome.desktop", "[Desktop Entry]\nType=Application\nName=Chrome\nExec=chrome\n");
    // Hostile or broken entries: none of them may crash the scan, and none is ever run.
    test::writeFile(a / "nameless.desktop", "[Desktop Entry]\nType=Application\nExec=rm -rf ~; `reboot`\nNoDisplay=true\n");
    // About 70,000 bytes; its id is absent from the expected list, so an oversized file is
    // dropped.
    test::writeFile(a / "huge.desktop", "[Desktop Entry]\nType=Application\nName=H\n" + std::string(70'000, '#'));
    // A space in the file name makes it no valid id; Type=Link, an invalid UTF-8 name and a
    // non-.desktop file are likewise absent from the expected ids.
    test::writeFile(a / "bad id.desktop", "[Desktop Entry]\nType=Application\nName=B\n");
    test::writeFile(a / "link.desktop", "[Desktop Entry]\nType=Link\nName=L\nURL=https://example.org\n");
    test::writeFile(a / "binary.desktop", "[Desktop Entry]\nType=Application\nName=\xff\xfe\n");
    // Hidden=true in the preferred folder hides "gone" even though b holds a visible copy.
    test::writeFile(a / "gone.desktop", "[Desktop Entry]\nType=Application\nName=G\nHidden=true\n");
    test::writeFile(b / "gone.desktop", "[Desktop Entry]\nType=Application\nName=G\n");
    test::writeFile(a / "noise.txt", "not an entry");
    std::error_code ignored;
    // The error_code form keeps the fixture from throwing if the link cannot be made; no id under
    // "loop" is expected.
    fs::create_directory_symlink(a, a / "loop", ignored);  // a folder link back up is not followed
    // The missing folder must be skipped rather than failing the scan.
    index_ = DesktopEntryIndex::scan({root_ / "data-a", root_ / "data-b", root_ / "missing"});
  }

  // Per-pid folder of the fake proc tree given to AppIdentity.
  fs::path process(int pid) const { return root_ / "proc" / std::to_string(pid); }

  test::TempDir root_;
  fs::path editor_;
  DesktopEntryIndex index_;
};

TEST_F(AppIdentityTest, IndexesInstalledApplicationsByDesktopFileId) {
  EXPECT_EQ(ids(index_), (std::vector<std::string>{"google-chrome", "kde-konsole", "nameless", "org.example.Editor"}));
  const DesktopEntry* editor = index_.find("org.example.Editor");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->name, "Editor");  // the more important folder wins
  EXPECT_EQ(editor->icon, "editor");
  const DesktopEntry* nameless = index_.find("nameless");
  ASSERT_NE(nameless, nullptr);
  EXPECT_TRUE(nameless->name.empty());
  EXPECT_TRUE(nameless->noDisplay);
  EXPECT_EQ(index_.find("gone"), nullptr);
  // A lookup with a path in it must not reach a file outside the index.
  EXPECT_EQ(index_.find("../org.example.Editor"), nullptr);
}

// The case list follows the resolution order: a GTK id is taken as it is, even "org.gnome.Maps"
// which is not installed; then StartupWMClass, WM_CLASS instance and class, Flatpak info, the
// cgroup's systemd unit, and last the executable against Exec.
TEST_F(AppIdentityTest, ResolvesWindowsInOrderOfTheirFacts) {
  // pid 100 is known only through its Flatpak info file under its root.
  test::writeFile(process(100) / "root/.flatpak-info", "[Application]\nname=org.flatpak.App\nruntime=x\n");
  test::writeFile(process(101) / "cgroup",
                  "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.example.Editor-4242.scope\n");
  // In systemd unit names \x2d stands for a dash, so this reads as google-chrome.
  test::writeFile(process(102) / "cgroup", "0::/user.slice/app.slice/app-gnome-google\\x2dchrome-77.scope\n");
  // A service with an "@12" instance suffix that must be cut off.
  test::writeFile(process(103) / "cgroup", "0::/user.slice/app.slice/app-flatpak-com.example.Viewer@12.service\n");
  // A session scope names no app, so pid 104 can only match through its exe link to the Editor
  // path.
  test::writeFile(process(104) / "cgroup", "0::/user.slice/session-2.scope\n");
  fs::create_directories(process(104));
  fs::create_symlink(editor_, process(104) / "exe");
  test::writeFile(process(105) / "cgroup", "0::/init.scope\n");
  // A dangling exe link and a plain init scope: nothing may match.
  fs::create_symlink("/nonexistent/binary", process(105) / "exe");
  // A Flatpak name with a path in it must be refused, not used as an id.
  test::writeFile(process(106) / "root/.flatpak-info", "[Application]\nname=../../etc\n");
  AppIdentity identity(index_, root_ / "proc");

  struct Case {
    const char* name;
    WindowFacts facts;
    std::optional<std::string> id;
  } cases[] = {
      {"GTK application id first", {"org.gnome.Maps", "EditorWin", "EditorWin", 101}, "org.gnome.Maps"},
      {"an invalid GTK id is skipped", {"../x", "editor", "EditorWin", 0}, "org.example.Editor"},
      {"StartupWMClass, any case", {"", "", "editorwin", 0}, "org.example.Editor"},
      {"WM_CLASS instance", {"", "EditorWin", "Other", 0}, "org.example.Editor"},
      {"an ID equal to the class", {"", "x", "KDE-KONSOLE", 0}, "kde-konsole"},
      {"Flatpak app", {"", "unknown", "Unknown", 100}, "org.flatpak.App"},
      {"systemd scope", {"", "", "", 101}, "org.example.Editor"},
      {"escaped dash in a scope", {"", "", "", 102}, "google-chrome"},
      {"systemd service", {"", "", "", 103}, "com.example.Viewer"},
      {"executable against Exec", {"", "", "", 104}, "org.example.Editor"},
      {"nothing matches", {"", "", "", 105}, std::nullopt},
      {"a hostile Flatpak name", {"", "", "", 106}, std::nullopt},
      {"no such process", {"", "", "", 999}, std::nullopt},
      {"no facts", {}, std::nullopt},
  };
  // The case name is printed on failure, since the cases share one loop.
  for (const Case& c : cases) EXPECT_EQ(identity.resolve(c.facts), c.id) << c.name;
}

TEST_F(AppIdentityTest, ReadsAppIdsFromSystemdUnitNames) {
  // No proc root is passed here; only unit names are parsed.
  AppIdentity identity(index_);
  struct Case {
    const char* unit;
    std::optional<std::string> id;
  } cases[] = {
      {"app-firefox-1234.scope", "firefox"},
      {"app-gnome-org.gnome.Terminal-99.scope", "org.gnome.Terminal"},
      {"app-org.example.Editor@autostart.service", "org.example.Editor"},
      {"app-kde-konsole-5.scope", "kde-konsole"},  // a known ID beats the launcher reading
      {"app-gnome-bad\\x2fslash-1.scope", std::nullopt},
      {"app-.scope", std::nullopt},
      {"session-2.scope", std::nullopt},
      {"app-foo.slice", std::nullopt},
  };
  // An escaped slash, an empty name, a session scope and a slice all give no id.
  for (const Case& c : cases) EXPECT_EQ(identity.idFromUnitName(c.unit), c.id) << c.unit;
}

// An app installed (or taken away) while Quorvel runs is known at the next question, in a
// folder that did not exist when it started too.
TEST_F(AppIdentityTest, KnowsTheAppsInstalledAtEachQuestion) {
  const fs::path later = root_ / "data-later";
  // The second folder does not exist yet when the catalog is made.
  AppIdentity identity(std::make_shared<const DesktopEntryCatalog>(std::vector<fs::path>{root_ / "data-a", later}));
  WindowFacts facts;
  facts.wmClassInstance = "newapp";
  facts.wmClassClass = "NewWin";
  // Neither class is known before the new entry is written.
  EXPECT_EQ(identity.resolve(facts), std::nullopt);
  EXPECT_EQ(identity.index()->find("org.example.New"), nullptr);

  test::writeFile(later / "applications/org.example.New.desktop",
                  "[Desktop Entry]\nType=Application\nName=New App\nStartupWMClass=NewWin\nExec=new\n");
  // No rescan call is made; the next resolve alone must see the new file.
  EXPECT_EQ(identity.resolve(facts), "org.example.New");
  ASSERT_NE(identity.index()->find("org.example.New"), nullptr);
  EXPECT_EQ(identity.index()->find("org.example.New")->name, "New App");
  // Entries from data-a are kept after the reread.
  EXPECT_NE(identity.index()->find("org.example.Editor"), nullptr);

  fs::remove(later / "applications/org.example.New.desktop");
  // Removing the file is seen at the next question as well.
  EXPECT_EQ(identity.resolve(facts), std::nullopt);
}

// A held answer stays whole while the folders change under it.
TEST_F(AppIdentityTest, AnIndexHeldOutlivesTheNextRead) {
  const DesktopEntryCatalog catalog({root_ / "data-a"});
  // A shared snapshot that the caller keeps.
  const auto held = catalog.current();
  EXPECT_EQ(catalog.current(), held);  // nothing changed: nothing read again
  fs::remove(root_ / "data-a/applications/google-chrome.desktop");
  const auto fresh = catalog.current();
  EXPECT_EQ(fresh->find("google-chrome"), nullptr);
  // The held snapshot still has the removed entry, while the fresh one does not.
  EXPECT_NE(held->find("google-chrome"), nullptr);
}

}  // namespace
}  // namespace quorvel
