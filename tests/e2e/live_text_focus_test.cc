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
// recording played up to this many times over gives it one. The engine may still be working on
// it when the last copy ends (a loaded machine), so the checks then wait for what it commits.
constexpr int kMostCopies = 8;
constexpr const char* kConfig = R"({"version": 1, "sounds": false, "hud": true, "insertMode": "type", )"
                                R"("microphone": "system", "handsFree": true, "liveText": true, "autoSpace": false})";

void tapHotkey(DictationScene& scene) {
  scene.driver().press(DictationScene::kHotkey);
  scene.releaseHotkey();
}

// A double tap; true once the app says the recording is hands-free.
bool latchHandsFree(DictationScene& scene) {
  tapHotkey(scene);
  tapHotkey(scene);
  return waitFor([&] { return scene.logCount("hands-free on") == 1; }, 60);
}

// What one dictation of the recording played `copies` times types.
std::string sentenceTimes(int copies) {
  std::string all = DictationScene::kSelfTestSentence;
  for (int i = 1; i < copies; ++i) all += std::string(" ") + DictationScene::kSelfTestSentence;
  return all;
}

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
                          .config = kConfig,
                          .accessibilityBus = QUORVEL_ATSPI_BUS_LAUNCHER,
                          .fieldReportsFocus = c.reportsFocus,
                          .twoFields = true});
    XDriver& driver = scene.driver();
    const std::uint32_t window = scene.field().fieldWindow();
    ASSERT_EQ(driver.focusedWindow(), window);
    ASSERT_TRUE(latchHandsFree(scene)) << scene.log();
    // The other field of the same window, before the engine has committed any text to type live.
    driver.click(window, 320, 88);
    // Live typing stops at its own check of the field or at the dictation's check of its target,
    // whichever sees the click first.
    const auto stopped = [&] {
      return scene.logCount("live text: another element has the focus; stopped") +
                 scene.logCount("live text: typing is blocked; the end keeps the rest") >
             0;
    };
    int copies = 0;
    while (!stopped() && copies < kMostCopies) {
      scene.pulse().playFile(QUORVEL_SELF_TEST_RECORDING);
      scene.pulse().waitForPlayers();
      ++copies;
    }
    ASSERT_TRUE(waitFor(stopped, 60)) << scene.log();
    EXPECT_EQ(scene.field().secondText(), "");
    EXPECT_EQ(scene.field().text(), "");

    // The end types nothing either: the field the text was dictated into has lost the focus, so
    // the text stays in the menu.
    tapHotkey(scene);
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
                        .config = kConfig,
                        .accessibilityBus = QUORVEL_ATSPI_BUS_LAUNCHER,
                        .twoFields = true});
  ASSERT_TRUE(latchHandsFree(scene)) << scene.log();
  int copies = 0;
  while (scene.field().text().empty() && copies < kMostCopies) {
    scene.pulse().playFile(QUORVEL_SELF_TEST_RECORDING);
    scene.pulse().waitForPlayers();
    ++copies;
  }
  EXPECT_TRUE(waitFor([&] { return !scene.field().text().empty(); }, 60)) << "nothing was typed live\n" << scene.log();
  tapHotkey(scene);
  ASSERT_TRUE(waitFor([&] { return scene.logCount("dictation of ") == 1; }, 60)) << scene.log();
  EXPECT_TRUE(scene.field().waitForText(sentenceTimes(copies))) << scene.field().text();
  EXPECT_EQ(scene.logCount("live text: another element"), 0u) << scene.log();
  EXPECT_EQ(scene.field().secondText(), "");
}

}  // namespace
}  // namespace quorvel::test
