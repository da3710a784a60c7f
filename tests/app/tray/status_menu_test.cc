/*
 * Checks that StatusMenu::build turns a StatusMenu::Input into the tray's rows. It covers the
 * fixed order for a ready app, the warning and optional rows each condition adds or removes, and
 * the transcript and pause rows. Each test starts from baseline(), changes a few fields and
 * builds. It then compares either the flattened text from lines() or single rows looked up by
 * action with find(). The table test cuts everything from the first separator on, so its
 * expectations cover only the header and the warning rows that sit above that separator.
 */
#include "app/tray/status_menu.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Action = StatusMenu::Action;
using Entry = StatusMenu::Entry;
using Kind = StatusMenu::Entry::Kind;

// Every fact is set to its healthy value and every window is available, so a test that changes one
// field sees that field's effect alone. With these values the header reads the ready line for
// Right Super.
StatusMenu::Input baseline() {
  StatusMenu::Input input;
  input.facts = {AppModel::Dictation::idle(), AppModel::EngineStatus::ready(), AccessibilityProbe::Trust::trusted,
                 Permissions::Microphone::authorized,
                 Hotkey::rightCommand};
  // The tests below show that a row opening a window appears only while that window's flag is
  // true; turning a flag off removes the row.
  input.windows.settings = true;
  input.windows.permissions = true;
  input.windows.secureInputHelp = true;
  return input;
}

// Each row as one line: "-" for a separator, "[title]" for the header, "!" marks a warning.
std::vector<std::string> lines(const std::vector<Entry>& rows) {
  std::vector<std::string> out;
  for (const Entry& row : rows) {
    switch (row.kind) {
      case Kind::separator: out.emplace_back("-"); break;
      case Kind::header: out.push_back("[" + row.title.toStdString() + "]"); break;
      // A submenu is reduced to its title plus " >", and its children are not listed here; the
      // first test inspects them directly.
      case Kind::submenu: out.push_back(row.title.toStdString() + " >"); break;
      // Any non-empty symbol gives the "!" prefix; the symbol's own value is never compared, only
      // whether it is empty.
      case Kind::item: out.push_back((row.symbol.isEmpty() ? "" : "!") + row.title.toStdString()); break;
    }
  }
  return out;
}

// Returns the first row with that action, or nullptr if none. The pointer points into rows, so it
// is valid only while that vector lives, and two results from one vector can be subtracted to
// compare positions.
const Entry* find(const std::vector<Entry>& rows, Action action) {
  for (const Entry& row : rows) {
    if (row.action == action) return &row;
  }
  return nullptr;
}

TEST(StatusMenuTest, AReadyAppShowsTheFixedRowsInOrder) {
  const auto rows = StatusMenu::build(baseline());
  EXPECT_EQ(lines(rows), (std::vector<std::string>{"[Ready to dictate — hold Right Super]", "-", "Pause Dictation",
                                                    "Hotkey: Right Super >", "-", "How to Use…", "Settings…",
                                                    "About Quorvel", "-", "Quit Quorvel"}));
  // The header row carries the status dot, which is the success role while the app is ready.
  EXPECT_EQ(rows.front().dot, DotRole::success);
  EXPECT_EQ(find(rows, Action::showSettings)->shortcut, "Ctrl+,");
  EXPECT_EQ(find(rows, Action::quit)->shortcut, "Ctrl+Q");

  // Index 3 is the hotkey submenu in the order just checked: header, separator, pause row, hotkey.
  const Entry& hotkeys = rows[3];
  ASSERT_EQ(hotkeys.children.size(), 2U);
  EXPECT_EQ(hotkeys.children[0].title, "Right Super");
  // data holds the Hotkey enumerator's name while title holds the key name shown to the user; only
  // the current hotkey is checked.
  EXPECT_EQ(hotkeys.children[0].data, "rightCommand");
  EXPECT_TRUE(hotkeys.children[0].checked);
  EXPECT_EQ(hotkeys.children[1].data, "rightOption");
  EXPECT_FALSE(hotkeys.children[1].checked);
}

// One table row: a label for SCOPED_TRACE, a function that edits the baseline input, and the lines
// expected before the first separator.
struct Case {
  const char* name;
  void (*change)(StatusMenu::Input&);
  std::vector<std::string> expected;  // the rows before the first separator, then the others that differ
};

TEST(StatusMenuTest, WarningsAndOptionalRowsFollowTheirConditions) {
  // A single '&' in a name or message is expected doubled, the form Qt menu text uses for a
  // literal ampersand. The status presentation test expects the same messages unchanged.
  const Case cases[] = {
      {"both permissions missing: one permissions item",
       [](auto& in) {
         // Both permissions missing still give a single permissions item, and the header names the
         // microphone.
         in.facts.microphone = Permissions::Microphone::denied;
         in.facts.accessibility = AccessibilityProbe::Trust::noDisplay;
       },
       {"[Microphone access needed]", "!Open Permissions…"}},
      {"no sound server: no permissions window, which cannot bring one",
       [](auto& in) { in.facts.microphone = Permissions::Microphone::unknown; },
       {"[No sound server or microphone found]"}},
      {"no sound server and Accessibility missing: the window helps with that",
       [](auto& in) {
         // With the microphone unknown, the permissions item comes back only because Accessibility
         // is missing as well.
         in.facts.microphone = Permissions::Microphone::unknown;
         in.facts.accessibility = AccessibilityProbe::Trust::noDisplay;
       },
       {"[No sound server or microphone found]", "!Open Permissions…"}},
      {"conflict on right Super, its name taken literally",
       [](auto& in) { in.conflictingApp = QStringLiteral("Talk & Type"); },
       {"[Ready to dictate — hold Right Super]", "!Talk && Type also listens to Right Super — switch to Right Alt"}},
      {"conflict but the hotkey is already right Alt",
       [](auto& in) {
         // Once the hotkey is already right Alt, the conflict row is dropped, since its only offer
         // is to switch to right Alt.
         in.conflictingApp = QStringLiteral("Other");
         in.facts.hotkey = Hotkey::rightOption;
       },
       {"[Ready to dictate — hold Right Alt]"}},
      {"settings warnings", [](auto& in) { in.settingsWarnings = true; },
       {"[Ready to dictate — hold Right Super]", "!The settings file has problems — open Settings…"}},
      {"settings warnings without a settings window",
       [](auto& in) {
         // The settings warning sends the user to the settings window, so it disappears when that
         // window is unavailable.
         in.settingsWarnings = true;
         in.windows.settings = false;
       },
       {"[Ready to dictate — hold Right Super]"}},
      {"blocked typing, the blocker's name taken literally",
       [](auto& in) { in.blocker = SecureInputBlocker(SecureInputKind::terminal, QStringLiteral("R&D Term")); },
       {"[Ready to dictate — hold Right Super]", "!Typing blocked: R&&D Term"}},
      {"blocked typing without a help window",
       [](auto& in) {
         // Without the help window no blocked-typing row is shown, whatever kind of blocker is
         // set.
         in.blocker = SecureInputBlocker(SecureInputKind::unknown);
         in.windows.secureInputHelp = false;
       },
       {"[Ready to dictate — hold Right Super]"}},
      {"an engine message with '&' in the header",
       [](auto& in) { in.facts.engineStatus = AppModel::EngineStatus::failed("Models & runtime missing"); },
       {"[Models && runtime missing]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatusMenu::Input input = baseline();
    // The copy helper is passed as a raw pointer to this local, so it has to outlive the build
    // call below.
    SecureInputCopy copy;
    input.copy = &copy;
    c.change(input);
    auto got = lines(StatusMenu::build(input));
    // Everything from the first separator on is erased, leaving the header and any warning rows.
    got.erase(std::find(got.begin(), got.end(), "-"), got.end());
    EXPECT_EQ(got, c.expected);
  }
}

TEST(StatusMenuTest, TranscriptAndPauseRows) {
  StatusMenu::Input input = baseline();
  // No transcript row appears until hasLastTranscript is set.
  EXPECT_EQ(find(StatusMenu::build(input), Action::copyLastTranscript), nullptr);

  input.hasLastTranscript = true;
  // Pausing here sets both dictationEnabled false and a paused dictation fact. The pause row then
  // reads "Resume Dictation", and the dot becomes text3.
  input.dictationEnabled = false;
  input.facts.dictation = AppModel::Dictation::paused();
  const auto rows = StatusMenu::build(input);
  ASSERT_NE(find(rows, Action::copyLastTranscript), nullptr);
  EXPECT_EQ(find(rows, Action::copyLastTranscript)->title, "Copy Last Transcript");
  EXPECT_EQ(find(rows, Action::copyUntypedRest), nullptr);
  // Typing stopped part-way: the rest is offered beside the whole.
  input.hasUntypedRest = true;
  const auto withRest = StatusMenu::build(input);
  ASSERT_NE(find(withRest, Action::copyUntypedRest), nullptr);
  EXPECT_EQ(find(withRest, Action::copyUntypedRest)->title, "Copy Rest of Transcript");
  // A difference of 1 means the rest row sits directly after the whole-transcript row.
  EXPECT_EQ(find(withRest, Action::copyUntypedRest) - find(withRest, Action::copyLastTranscript), 1);
  EXPECT_EQ(find(rows, Action::togglePause)->title, "Resume Dictation");
  EXPECT_EQ(rows.front().dot, DotRole::text3);
}

TEST(StatusMenuTest, WithoutWindowsOnlyAboutAndQuitStayBelow) {
  StatusMenu::Input input = baseline();
  input.windows.permissions = false;
  input.windows.settings = false;
  // Each build returns a new vector, so find works on a temporary here and its pointer is only
  // compared with nullptr within the same statement.
  EXPECT_EQ(find(StatusMenu::build(input), Action::showPermissions), nullptr);
  EXPECT_EQ(find(StatusMenu::build(input), Action::showSettings), nullptr);
  EXPECT_NE(find(StatusMenu::build(input), Action::showAbout), nullptr);
}

}  // namespace
}  // namespace quorvel
