/*
 * Tests the two ways of starting an executable at login, an autostart desktop entry and a systemd
 * user unit, and the quoting of a path for ExecStart. Each writer is run with folder names holding
 * shell, Exec and systemd special characters. The written file is then checked by the external
 * tools desktop-file-validate and systemd-analyze, both called through std::system, and by parsing
 * Exec back into arguments. Writing, reading the state and removing are checked in that order,
 * with removal run twice.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/desktop/autostart_entry.h"
#include "platform/desktop/desktop_entry.h"
#include "platform/desktop/desktop_exec.h"
#include "platform/desktop/systemd_exec.h"
#include "platform/desktop/systemd_user_unit.h"
#include "support/temp_dir.h"
#include "support/write_file.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes, for parsing and for failure messages.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Single quotes for the shell; only paths under the temporary folder are wrapped, not the hostile
// names.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Paths that stress both quoting rules; each exists as an executable file for the checks.
const std::string kHostileNames[] = {"plain", "with space", "dollar$HOME", "percent 100%", "back`tick",
                                     "semi;colon&amp|pipe", "quote\"d", "back\\slash", "it's", "é~*?#()<>"};

// For each name: write, validate, parse Exec back to exactly the one path, check state and folder
// mode, then remove twice.
TEST(AutostartEntry, WritesAnEntryThatValidatesAndStartsTheExactPath) {
  for (const std::string& name : kHostileNames) {
    SCOPED_TRACE(name);
    test::TempDir home;
    const fs::path executable = home / "Quorvel Apps" / name / "quorvel";
    AutostartEntry entry("local.test.quorvel", home / "config");
    ASSERT_TRUE(entry.write(executable, "Quorvel").isOk());
    EXPECT_EQ(entry.path(), home / "config/autostart/local.test.quorvel.desktop");
    EXPECT_EQ(std::system(("desktop-file-validate " + quoted(entry.path())).c_str()), 0);
    const auto keys = DesktopEntry::parseGroup(readAll(entry.path()));
    ASSERT_TRUE(keys.contains("Exec"));
    EXPECT_EQ(desktopExecArguments(keys.at("Exec")), std::vector<std::string>{executable.string()});
    EXPECT_EQ(entry.state(), AutostartEntry::State::enabled);
    struct stat st {};
    ASSERT_EQ(::stat((home / "config/autostart").c_str(), &st), 0);
    // Only owner bits are expected on the autostart folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(entry.remove().isOk());
    EXPECT_EQ(entry.state(), AutostartEntry::State::absent);
    // Removing an entry that is already gone still reports ok.
    EXPECT_TRUE(entry.remove().isOk());
  }
}

// A newline or a relative path is invalidArgument; bad ids give an empty path, failed writes and
// an absent state, and the home folder stays empty.
TEST(AutostartEntry, RefusesPathsAndIdsItCannotWriteAndWritesNothing) {
  test::TempDir home;
  AutostartEntry entry("local.test.quorvel", home.path());
  EXPECT_EQ(entry.write("/opt/new\nline/quorvel", "Quorvel").code(), StatusCode::invalidArgument);
  EXPECT_EQ(entry.write("relative/quorvel", "Quorvel").code(), StatusCode::invalidArgument);
  EXPECT_FALSE(fs::exists(entry.path()));
  for (const char* id : {"../escape", "", "a/b", ".hidden", "white space"}) {
    AutostartEntry bad(id, home.path());
    EXPECT_TRUE(bad.path().empty()) << id;
    EXPECT_FALSE(bad.write("/usr/bin/quorvel", "Quorvel").isOk()) << id;
    EXPECT_EQ(bad.state(), AutostartEntry::State::absent);
  }
  // Proves that none of the refused calls created a folder or file.
  EXPECT_TRUE(fs::is_empty(home.path()));
}

// Hidden=true or X-GNOME-Autostart-enabled=false read as disabled; a file without the group, or
// one longer than DesktopEntry::kMaxBytes, reads as unreadable.
TEST(AutostartEntry, ReadsTheUsersSwitchAndBrokenFiles) {
  struct Case {
    std::string text;
    AutostartEntry::State state;
  } cases[] = {
      {"[Desktop Entry]\nType=Application\nName=Q\nExec=q\n", AutostartEntry::State::enabled},
      {"[Desktop Entry]\nType=Application\nExec=q\nHidden=true\n", AutostartEntry::State::disabled},
      {"[Desktop Entry]\nType=Application\nExec=q\nX-GNOME-Autostart-enabled=false\n", AutostartEntry::State::disabled},
      {"not a key file", AutostartEntry::State::unreadable},
      {"[Desktop Entry]\nType=Application\n" + std::string(DesktopEntry::kMaxBytes, '#'), AutostartEntry::State::unreadable},
  };
  for (const Case& c : cases) {
    test::TempDir home;
    AutostartEntry entry("local.test.quorvel", home.path());
    test::writeFile(entry.path(), c.text);
    EXPECT_EQ(entry.state(), c.state) << c.text.substr(0, 60);
  }
}

// systemd itself reads the written unit back: `systemd-analyze verify` fails unless ExecStart
// names exactly the executable that exists.
TEST(SystemdUserUnit, WritesAUnitSystemdReadsBackAndItsLinkAndRemovesBoth) {
  // Names with a double quote, single quote or backslash cannot be written, matching what
  // systemdExecStartValue refuses.
  for (const std::string& name : kHostileNames) {
    SCOPED_TRACE(name);
    test::TempDir home;
    const fs::path executable = home / "Quorvel Apps" / name / "quorvel";
    SystemdUserUnit unit("local.test.quorvel", home / "config");
    const bool writable = name.find_first_of("\"'\\") == std::string::npos;
    const Status written = unit.write(executable, "Quorvel");
    if (!writable) {
      EXPECT_EQ(written.code(), StatusCode::invalidArgument);
      EXPECT_FALSE(unit.exists());
      // A refused write must not even create the config folder.
      EXPECT_FALSE(fs::exists(home / "config"));
      continue;
    }
    ASSERT_TRUE(written.isOk()) << written.toString();
    EXPECT_TRUE(unit.exists());
    EXPECT_EQ(fs::read_symlink(unit.link()), unit.path());
    // The enabling link sits in graphical-session.target.wants and points at the unit file.
    EXPECT_EQ(unit.link(), home / "config/systemd/user/graphical-session.target.wants/local.test.quorvel.service");
    // The executable is made only now, owner-only with execute, since verify checks that it
    // exists.
    test::writeFile(executable, "#!/bin/sh\n");
    fs::permissions(executable, fs::perms::owner_all);
    // A private runtime folder, so systemd-analyze --user does not need the real session's folder.
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    const std::string verify = "XDG_RUNTIME_DIR=" + quoted(home / "run") + " systemd-analyze --user verify " +
                               quoted(unit.path()) + " >/dev/null 2>&1";
    // On failure the unit text is printed to show the quoting.
    EXPECT_EQ(std::system(verify.c_str()), 0) << readAll(unit.path());
    unit.remove();
    EXPECT_FALSE(unit.exists());
    // symlink_status also sees a dangling link, so this proves the link itself is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(unit.link())));
    unit.remove();
  }
}

// The path is wrapped in double quotes, with each % doubled; $ and ; are kept. A relative path,
// any quote or backslash, a newline, an invalid UTF-8 byte or an empty path is invalidArgument.
TEST(SystemdExec, QuotesThePathAndDoublesPercentSigns) {
  EXPECT_EQ(*systemdExecStartValue("/usr/bin/quorvel"), R"("/usr/bin/quorvel")");
  EXPECT_EQ(*systemdExecStartValue("/opt/50% off/$HOME;x"), R"("/opt/50%% off/$HOME;x")");
  for (const char* path : {"relative", "/a\"b", "/a'b", "/a\\b", "/new\nline", "/bad\xff", ""}) {
    EXPECT_EQ(systemdExecStartValue(path).status().code(), StatusCode::invalidArgument) << path;
  }
}

}  // namespace
}  // namespace quorvel
