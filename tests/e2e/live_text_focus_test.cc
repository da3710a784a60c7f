// Live text from the whole app into a window with two text fields, on a session with the
// desktop's accessibility bus: a click into the other field during a hands-free dictation moves
// the focus inside the window (the X focus stays on it), and neither live text nor the end types
// into it, whether or not the app reports its focused field on the bus.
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
  struct Case {
    const char* name;
    bool reportsFocus;
  };
  // The first dictation comes straight after the field got the focus, before the app's own
  // report of its focused field may have reached the app.
  for (const Case& c : {Case{"an app that reports its focused field", true},
                        Case{"an app that reports none, as Qt with the desktop's accessibility off", false}}) {
    SCOPED_TRACE(c.name);
    DictationScene scene({.app = QUORVEL_APP_EXECUTABLE_PATH,
                          .field = QUORVEL_TEXT_FIELD_APP,
                          .config = R"({"version": 1, "sounds": false, "hud": true, "insertMode": "type", )"
                                    R"("microphone": "system", "handsFree": true, "liveText": true, "autoSpace": false})",
                          .accessibilityBus = QUORVEL_ATSPI_BUS_LAUNCHER,
                          .fieldReportsFocus = c.reportsFocus,
                          .twoFields = true});
    XDriver& driver = scene.driver();
    const std::uint32_t window = scene.field().fieldWindow();
    ASSERT_EQ(driver.focusedWindow(), window);
    const auto tap = [&] {
      driver.press(DictationScene::kHotkey);
      scene.releaseHotkey();
    };

    tap();
    tap();
    ASSERT_TRUE(waitFor([&] { return scene.logCount("hands-free on") == 1; }, 60)) << scene.log();
    // The other field of the same window, before the engine has committed any text to type live.
    driver.click(window, 320, 88);
    const auto stopped = [&] { return scene.logCount("live text: another element has the focus; stopped") > 0; };
    int copies = 0;
    while (!stopped() && copies < kMostCopies) {
      scene.pulse().playFile(QUORVEL_SELF_TEST_RECORDING);
      scene.pulse().waitForPlayers();
      ++copies;
    }
    ASSERT_TRUE(stopped()) << scene.log();
    EXPECT_EQ(scene.field().secondText(), "");
    EXPECT_EQ(scene.field().text(), "");

    // The end types nothing either: the field the text was dictated into has lost the focus, so
    // the text stays in the menu.
    tap();
    ASSERT_TRUE(waitFor([&] { return scene.logCount("dictation of ") == 1; }, 60)) << scene.log();
    EXPECT_EQ(scene.logCount("the focused window changed before typing; nothing typed"), 1u) << scene.log();
    EXPECT_EQ(scene.field().secondText(), "");
    EXPECT_EQ(scene.field().text(), "");
    EXPECT_EQ(driver.focusedWindow(), window);
  }
}

// A hands-free dictation into the app's focused field, latched straight after the field got the
// focus, types live into that field to the end: the app's report of its field, which may come
// after the latch, is the latched field, not another one.
TEST(LiveTextFocusTest, ALatchBeforeTheAppReportsItsFieldTypesLiveToTheEnd) {
  DictationScene scene({.app = QUORVEL_APP_EXECUTABLE_PATH,
                        .field = QUORVEL_TEXT_FIELD_APP,
                        .config = R"({"version": 1, "sounds": false, "hud": true, "insertMode": "type", )"
                                  R"("microphone": "system", "handsFree": true, "liveText": true, "autoSpace": false})",
                        .accessibilityBus = QUORVEL_ATSPI_BUS_LAUNCHER,
                        .twoFields = true});
  XDriver& driver = scene.driver();
  const auto tap = [&] {
    driver.press(DictationScene::kHotkey);
    scene.releaseHotkey();
  };
  tap();
  tap();
  ASSERT_TRUE(waitFor([&] { return scene.logCount("hands-free on") == 1; }, 60)) << scene.log();
  int copies = 0;
  while (scene.field().text().empty() && copies < kMostCopies) {
    scene.pulse().playFile(QUORVEL_SELF_TEST_RECORDING);
    scene.pulse().waitForPlayers();
    ++copies;
  }
  EXPECT_FALSE(scene.field().text().empty()) << "nothing was typed live\n" << scene.log();
  tap();
  ASSERT_TRUE(waitFor([&] { return scene.logCount("dictation of ") == 1; }, 60)) << scene.log();
  std::string all = DictationScene::kSelfTestSentence;
  for (int i = 1; i < copies; ++i) all += std::string(" ") + DictationScene::kSelfTestSentence;
  EXPECT_TRUE(scene.field().waitForText(all)) << scene.field().text();
  EXPECT_EQ(scene.logCount("live text: another element"), 0u) << scene.log();
  EXPECT_EQ(scene.field().secondText(), "");
}

}  // namespace
}  // namespace quorvel::test
