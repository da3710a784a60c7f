#include "app/tray/status_presentation.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Dictation = AppModel::Dictation;
using Engine = AppModel::EngineStatus;
using Mic = Permissions::Microphone;

StatusFacts facts(Dictation dictation, Engine engine = Engine::ready(), bool accessibility = true,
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
  const Row rows[] = {
      {"ready", facts(Dictation::idle()), IconState::idle, "Ready to dictate — hold Right Super", DotRole::success},
      {"ready on right Alt", facts(Dictation::idle(), Engine::ready(), true, Mic::authorized, Hotkey::rightOption),
       IconState::idle, "Ready to dictate — hold Right Alt", DotRole::success},
      {"starting", facts(Dictation::idle(), Engine::starting()), IconState::idle, "Starting the speech engine…",
       DotRole::success},
      {"engine failed: its message unchanged", facts(Dictation::idle(), Engine::failed("Model & data missing %@")),
       IconState::error, "Model & data missing %@", DotRole::warning},
      {"microphone first", facts(Dictation::idle(), Engine::failed("x"), false, Mic::denied), IconState::error,
       "Microphone access needed", DotRole::warning},
      {"microphone never asked", facts(Dictation::idle(), Engine::ready(), true, Mic::notDetermined),
       IconState::error, "Microphone access needed", DotRole::warning},
      {"no sound server: no refusal", facts(Dictation::idle(), Engine::ready(), true, Mic::unknown), IconState::error,
       "No sound server or microphone found", DotRole::warning},
      {"typing missing", facts(Dictation::idle(), Engine::starting(), false), IconState::error,
       "Typing needs an X11 session", DotRole::warning},
      {"recording", facts(Dictation::recording(), Engine::failed("x"), false, Mic::denied), IconState::recording,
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
    EXPECT_EQ(StatusPresentation::dot(icon), row.dot);
  }
}

TEST(StatusPresentationTest, OnlyTheIdleDescriptionIsTheBareName) {
  EXPECT_EQ(StatusPresentation::description(IconState::idle), "Quorvel");
  EXPECT_EQ(StatusPresentation::description(IconState::error), "Quorvel — needs attention");
  EXPECT_EQ(StatusPresentation::description(IconState::paused), "Quorvel — paused");
}

}  // namespace
}  // namespace quorvel
