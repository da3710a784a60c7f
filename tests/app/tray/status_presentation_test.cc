/*
 * Checks StatusPresentation's mapping from StatusFacts to a tray icon state, a status line and a
 * dot role, plus the description text for an icon state. Each table row feeds its facts to
 * iconState and statusLine. The icon computed from those facts, not the expected one, then goes to
 * dot, so the dot check also depends on the icon being right. The rows fix the order of
 * precedence. Recording wins over every fault in its row. A microphone problem wins over display
 * problems and engine failures. An engine that is still starting shows as idle with a success dot.
 */
#include "app/tray/status_presentation.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Dictation = AppModel::Dictation;
using Engine = AppModel::EngineStatus;
using Mic = Permissions::Microphone;
using Trust = AccessibilityProbe::Trust;

// Builds StatusFacts with healthy defaults so a row names only what differs. The braces follow the
// member order dictation, engine status, accessibility, microphone, hotkey.
StatusFacts facts(Dictation dictation, Engine engine = Engine::ready(), Trust accessibility = Trust::trusted,
                  Mic mic = Mic::authorized, Hotkey hotkey = Hotkey::rightCommand) {
  return {std::move(dictation), std::move(engine), accessibility, mic, hotkey};
}

struct Row {
  const char* name;
  StatusFacts facts;
  IconState icon;
  const char* line;
  DotRole dot;
};

TEST(StatusPresentationTest, IconStatusLineAndDotFollowTheState) {
  // Engine and dictation messages are shown exactly as given, '&' and format-like text included. A
  // refused microphone and one never asked both read as access needed, while an unknown microphone
  // means no sound server was found.
  const Row rows[] = {
      {"ready", facts(Dictation::idle()), IconState::idle, "Ready to dictate — hold Right Super", DotRole::success},
      {"ready on right Alt", facts(Dictation::idle(), Engine::ready(), Trust::trusted, Mic::authorized, Hotkey::rightOption),
       IconState::idle, "Ready to dictate — hold Right Alt", DotRole::success},
      {"starting", facts(Dictation::idle(), Engine::starting()), IconState::idle, "Starting the speech engine…",
       DotRole::success},
      {"engine failed: its message unchanged", facts(Dictation::idle(), Engine::failed("Model & data missing %@")),
       IconState::error, "Model & data missing %@", DotRole::warning},
      {"microphone first", facts(Dictation::idle(), Engine::failed("x"), Trust::noDisplay, Mic::denied), IconState::error,
       "Microphone access needed", DotRole::warning},
      {"microphone never asked", facts(Dictation::idle(), Engine::ready(), Trust::trusted, Mic::notDetermined),
       IconState::error, "Microphone access needed", DotRole::warning},
      {"no sound server: no refusal", facts(Dictation::idle(), Engine::ready(), Trust::trusted, Mic::unknown), IconState::error,
       "No sound server or microphone found", DotRole::warning},
      {"no X11 session", facts(Dictation::idle(), Engine::starting(), Trust::noDisplay), IconState::error,
       "Typing needs an X11 session", DotRole::warning},
      {"server lacks an extension", facts(Dictation::idle(), Engine::ready(), Trust::missingExtensions),
       IconState::error, "Dictation unavailable — the X server lacks XTEST or XInput 2.1", DotRole::warning},
      {"connection lost", facts(Dictation::idle(), Engine::ready(), Trust::connectionLost), IconState::error,
       "Dictation unavailable — the connection to the X server was lost", DotRole::warning},
      {"hotkey refused", facts(Dictation::idle(), Engine::starting(), Trust::hotkeyRefused), IconState::error,
       "Dictation unavailable — the X server refused the hotkey", DotRole::warning},
      {"microphone before a lost connection", facts(Dictation::idle(), Engine::ready(), Trust::connectionLost, Mic::denied),
       IconState::error, "Microphone access needed", DotRole::warning},
      {"recording", facts(Dictation::recording(), Engine::failed("x"), Trust::noDisplay, Mic::denied), IconState::recording,
       "Recording…", DotRole::record},
      {"transcribing", facts(Dictation::transcribing()), IconState::processing, "Transcribing…", DotRole::text3},
      {"paused", facts(Dictation::paused()), IconState::paused, "Dictation paused", DotRole::text3},
      {"dictation error: its message", facts(Dictation::error("Could not hear you")), IconState::error,
       "Could not hear you", DotRole::warning},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const IconState icon = StatusPresentation::iconState(row.facts);
    EXPECT_EQ(icon, row.icon);
    EXPECT_EQ(StatusPresentation::statusLine(row.facts).toStdString(), row.line);
    // dot receives the icon computed above, so a wrong icon would also make this expectation fail.
    EXPECT_EQ(StatusPresentation::dot(icon), row.dot);
  }
}

// Only the idle state gives the bare application name; the error and paused states append a suffix
// after a dash.
TEST(StatusPresentationTest, OnlyTheIdleDescriptionIsTheBareName) {
  EXPECT_EQ(StatusPresentation::description(IconState::idle), "Quorvel");
  EXPECT_EQ(StatusPresentation::description(IconState::error), "Quorvel — needs attention");
  EXPECT_EQ(StatusPresentation::description(IconState::paused), "Quorvel — paused");
}

}  // namespace
}  // namespace quorvel
