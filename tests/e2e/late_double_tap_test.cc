// A double tap while the app is busy: the app has read the first tap's release, then stalls
// while the second press comes and the double tap's window closes. When it runs again its
// deadline has passed and the press waits to be read; the press's own time decides, whichever
// of the two the event loop hands on first (Qt's GLib loop and its own).
#include <gtest/gtest.h>

#include <signal.h>

#include <cstddef>
#include <string>
#include <vector>

#include "support/scene/dictation_scene.h"

namespace quorvel::test {
namespace {

constexpr int kRounds = 3;
// The first tap's release to the app's stall: the app reads the release meanwhile.
constexpr int kBeforeStallMs = 100;
// The stall to the second press: 0.25 s in all after the release, inside the 0.6 s window.
constexpr int kPressAfterMs = 150;
// The second press to the app's return: the window closes meanwhile.
constexpr int kStallAfterPressMs = 700;

TEST(LateDoubleTapTest, ADoubleTapReadWhileTheAppWasStalledLatchesHandsFree) {
  for (const char* loop : {"", "QT_NO_GLIB=1"}) {
    SCOPED_TRACE(*loop ? loop : "Qt's GLib loop");
    std::vector<std::string> environment;
    if (*loop) environment.emplace_back(loop);
    DictationScene scene({.app = QUORVEL_APP_EXECUTABLE_PATH,
                          .field = QUORVEL_TEXT_FIELD_APP,
                          .config = R"({"version": 1, "sounds": false, "hud": true, "microphone": "system", )"
                                    R"("handsFree": true, "liveText": false, "doubleTapSeconds": 0.6})",
                          .appEnvironment = environment});
    XDriver& driver = scene.driver();
    for (int round = 1; round <= kRounds; ++round) {
      SCOPED_TRACE(round);
      const std::size_t ended = scene.logCount("no speech after") + scene.logCount("dictation of ");
      ASSERT_TRUE(scene.pressHotkey()) << scene.log();
      scene.releaseHotkey();
      driver.waitOnServer(kBeforeStallMs);
      ASSERT_EQ(::kill(scene.appPid(), SIGSTOP), 0);
      driver.press(DictationScene::kHotkey, kPressAfterMs);
      driver.waitOnServer(kStallAfterPressMs);
      ASSERT_EQ(::kill(scene.appPid(), SIGCONT), 0);
      scene.releaseHotkey();
      const auto decided = [&] {
        return scene.logCount("hands-free on") + scene.logCount("capture cancelled") >= static_cast<std::size_t>(round);
      };
      ASSERT_TRUE(waitFor(decided, 60)) << scene.log();
      EXPECT_EQ(scene.logCount("hands-free on"), static_cast<std::size_t>(round)) << scene.log();
      // A tap ends the recording, which heard only silence.
      driver.press(DictationScene::kHotkey);
      scene.releaseHotkey();
      ASSERT_TRUE(waitFor([&] { return scene.logCount("no speech after") + scene.logCount("dictation of ") > ended; }, 60))
          << scene.log();
    }
  }
}

}  // namespace
}  // namespace quorvel::test
