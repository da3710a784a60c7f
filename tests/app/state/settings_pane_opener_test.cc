/*
 * Table-driven test of SettingsPaneOpener::commandFor, which turns an anchor name and a program
 * lookup into a command or nothing. Each row gives the set of installed program names, and the
 * lookup resolves only those. For "Privacy_Microphone", the rows show gnome-control-center
 * preferred over systemsettings, and systemsettings over pavucontrol. Any other anchor, including
 * one with text appended and an empty one, gives nullopt, as does a machine with none of the three
 * installed.
 */
#include "app/state/settings_pane_opener.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Command = SettingsPaneOpener::Command;

struct PaneCase {
  const char* anchor;
  std::set<std::string> installed;
  std::optional<Command> expected;
};

TEST(SettingsPaneOpener, PicksTheFirstInstalledProgramOfTheFixedTable) {
  const std::set<std::string> all = {"gnome-control-center", "systemsettings", "pavucontrol"};
  const PaneCase rows[] = {
      {"Privacy_Microphone", all, Command{"/usr/bin/gnome-control-center", {"sound"}}},
      {"Privacy_Microphone", {"systemsettings", "pavucontrol"}, Command{"/usr/bin/systemsettings", {"kcm_pulseaudio"}}},
      {"Privacy_Microphone", {"pavucontrol"}, Command{"/usr/bin/pavucontrol", {"--tab=4"}}},
      {"Privacy_Microphone", {}, std::nullopt},
      {"Privacy_Accessibility", all, std::nullopt},
      {"Privacy_Microphone; rm -rf ~", all, std::nullopt},
      {"", all, std::nullopt},
  };
  for (const PaneCase& row : rows) {
    const auto find = [&](const std::string& program) {
      // Programs outside the row's set resolve to an empty string, and programs in it resolve to
      // "/usr/bin/" plus the name.
      return row.installed.contains(program) ? "/usr/bin/" + program : std::string();
    };
    // Streaming the anchor labels which row failed.
    EXPECT_EQ(SettingsPaneOpener::commandFor(row.anchor, find), row.expected) << row.anchor;
  }
}

}  // namespace
}  // namespace quorvel
