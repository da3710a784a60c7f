// Live text from the whole app into a window with two text fields, on a session with the
// desktop's accessibility bus: a click into the other field during a hands-free dictation moves
// the focus inside the window (the X focus stays on it), and neither live text nor the end types
// into it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/scene/dictation_scene.h"
#include "support/scene/text_field_app.h"

namespace quorvel::test {
namespace {

// Live text types only what the engine has committed, a chunk of at least 15 s of speech: the
// recording played up to this many times over before a chunk must have come.
constexpr int kMostCopies = 8;

TEST(LiveTextFocusTest, AClickIntoTheOtherFieldOfTheWindowStopsLiveTyping) {
  DictationScene scene({.app = QUORVEL_APP_EXECUTABLE_PATH,
                        .field = QUORVEL_TEXT_FIELD_APP,
                        .config = R"({"version": 1, "sounds": false, "hud": true, "insertMode": "type", )"
                                  R"("microphone": "system", "handsFree": true, "liveText": true, "autoSpace": false})",
                        .accessibilityBus = QUORVEL_ATSPI_BUS_LAUNCHER,
                        .twoFields = true});
  XDriver& driver = scene.driver();
  const std::uint32_t window = scene.field().fieldWindow();
  ASSERT_EQ(driver.focusedWindow(), window);
  const auto tap = [&] {
    driver.press(DictationScene::kHotkey);
    scene.releaseHotkey();
  };
  // The app learns the accessible focus from the bus's events, which may come after the scene
  // gave the field the focus (the field then reads as another one): short dictations until one
  // lands in the field.
  for (int tries = 1; scene.field().text().empty(); ++tries) {
    ASSERT_LE(tries, 3) << "no dictation reached the field\n" << scene.log();
    tap();
    tap();
    ASSERT_TRUE(waitFor([&] { return scene.logCount("hands-free on") == static_cast<std::size_t>(tries); }, 60))
        << scene.log();
    scene.pulse().playFile(QUORVEL_SELF_TEST_RECORDING);
    scene.pulse().waitForPlayers();
    tap();
    ASSERT_TRUE(waitFor([&] { return scene.logCount("dictation of ") == static_cast<std::size_t>(tries); }, 60))
        << scene.log();
    const std::size_t missed =
        scene.logCount("another element") + scene.logCount("the focused window changed before typing");
    if (missed < static_cast<std::size_t>(tries)) {
      ASSERT_TRUE(scene.field().waitForText(DictationScene::kSelfTestSentence)) << scene.field().text();
    }
  }
  ASSERT_TRUE(scene.emptyField());
  const std::size_t before = scene.logCount("dictation of ");
  const std::size_t latchedBefore = scene.logCount("hands-free on");
  const std::size_t logStart = scene.log().size();

  tap();
  tap();
  ASSERT_TRUE(waitFor([&] { return scene.logCount("hands-free on") > latchedBefore; }, 60)) << scene.log();
  // The other field of the same window, before the engine has committed any text to type live.
  driver.click(window, 320, 88);
  const auto stopped = [&] { return scene.log().find("live text: another element has the focus; stopped", logStart); };
  int copies = 0;
  while (stopped() == std::string::npos && copies < kMostCopies) {
    scene.pulse().playFile(QUORVEL_SELF_TEST_RECORDING);
    scene.pulse().waitForPlayers();
    ++copies;
  }
  ASSERT_NE(stopped(), std::string::npos) << scene.log();
  EXPECT_EQ(scene.field().secondText(), "");
  EXPECT_EQ(scene.field().text(), "");

  // The end types nothing either: the field the text was dictated into has lost the focus, so
  // the text stays in the menu.
  tap();
  ASSERT_TRUE(waitFor([&] { return scene.logCount("dictation of ") > before; }, 60)) << scene.log();
  EXPECT_NE(scene.log().find("the focused window changed before typing; nothing typed", logStart), std::string::npos)
      << scene.log();
  EXPECT_EQ(scene.field().secondText(), "");
  EXPECT_EQ(scene.field().text(), "");
  EXPECT_EQ(driver.focusedWindow(), window);
}

}  // namespace
}  // namespace quorvel::test
