// The running app is one client of the sound server: the microphone, the cues and the
// microphone check share it.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "support/scene/dictation_scene.h"
#include "support/scene/text_field_app.h"

namespace quorvel::test {
namespace {

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(SoundServerClients, TheAppRecordsAndPlaysItsCueOverOneClient) {
  DictationScene scene({.app = QUORVEL_APP_EXECUTABLE_PATH,
                        .field = QUORVEL_TEXT_FIELD_APP,
                        .config = R"({"version": 1, "sounds": true, "hud": true, "microphone": "system"})"});
  ASSERT_TRUE(scene.pressHotkey()) << scene.log();
  // The start cue's stream at the server: every part that speaks to it has spoken by then.
  ASSERT_TRUE(waitFor([&] {
    return scene.pulse().pactl({"list", "sink-inputs"}).find("media.name = \"Tink\"") != std::string::npos;
  })) << scene.log();
  const std::string clients = scene.pulse().pactl({"list", "clients"});
  EXPECT_EQ(occurrences(clients, "application.process.id = \"" + std::to_string(scene.appPid()) + "\""), 1u) << clients;
  scene.releaseHotkey();
}

}  // namespace
}  // namespace quorvel::test
