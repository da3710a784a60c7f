// A click into the other field of the window while the text is being typed, in GTK 3, Qt 6 and
// Qt 5 programs that report their focused field on the desktop's accessibility bus. Such a
// program works through the keys queued before the click for a second or more, and reports its
// new field only after them: the click alone must stop the typing, so no key goes out after it
// and the rest stays in the menu. GTK 3 applies every key in the server's order, so nothing
// reaches the clicked field. Qt, while anyone listens on that bus (as the app does for focus
// changes), holds each key until the bus's registry has answered for it and takes the click
// meanwhile: keys that went out before the click may still land in the clicked field, which
// only the program can prevent.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <string>
#include <thread>

#include "support/scene/dictation_scene.h"
#include "keys_after_click.h"
#include "support/scene/text_field_app.h"

namespace quorvel::test {
namespace {

constexpr int kCopies = 6;  // about 450 characters: long enough to click into while they go out
constexpr int kMostLiveCopies = 8;
constexpr const char* kClickConfig = R"({"version": 1, "sounds": false, "hud": true, "insertMode": "type", )"
                                R"("microphone": "system", "handsFree": true, "liveText": true, "autoSpace": false})";

struct Program {
  const char* name;
  const char* path;
  bool keyOrderKept;  // applies keys and clicks in the order the server sent them
};

constexpr Program kPrograms[] = {
    {"GTK 3, an entry and a text view", QUORVEL_GTK3_FIELD_APP, true},
    {"Qt 6", QUORVEL_TEXT_FIELD_APP, false},
    {"Qt 5", QUORVEL_QT5_FIELD_APP, false},
};

std::size_t characters(const std::string& utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xc0) != 0x80; }));
}

DictationScene::Options optionsFor(const Program& program) {
  return {.app = QUORVEL_APP_EXECUTABLE_PATH,
          .field = program.path,
          .config = kClickConfig,
          .accessibilityBus = QUORVEL_ATSPI_BUS_LAUNCHER,
          .twoFields = true};
}

void tapTheHotkey(DictationScene& scene) {
  scene.driver().press(DictationScene::kHotkey);
  scene.releaseHotkey();
}

// As a user starts: a click into the other field and back, so the program reports its field
// on the bus, and a key typed and taken back, so that report is out before the dictation.
void startInTheFirstField(DictationScene& scene) {
  XDriver& driver = scene.driver();
  driver.click(scene.field().fieldWindow(), 320, 88);
  driver.click(scene.field().fieldWindow(), 320, 24);
  const std::uint8_t a = driver.keycodeOf(0x61);
  driver.press(a);
  driver.release(a);
  ASSERT_TRUE(scene.field().waitForText("a")) << scene.field().text();
  ASSERT_TRUE(scene.emptyField());
  ASSERT_EQ(scene.field().secondText(), "");
}

// What the click into the other field let through: keys sent after it (none may be), and the
// characters in that field (none where the program keeps the keys' order), once the program
// has applied every key typed.
void expectNothingAfterTheClick(const Program& program, DictationScene& scene, KeysAfterClick& keys,
                                const char* mode) {
  EXPECT_EQ(keys.count(), 0) << "keys typed after the click";
  const auto applied = [&] {
    return characters(scene.field().text()) + characters(scene.field().secondText());
  };
  // The settle point of the measurement only: the app's lone-tap key, pressed late after a quick
  // tap, counts as a character too, so a hands-free run may wait out the limit here.
  (void)waitFor([&] { return applied() >= static_cast<std::size_t>(keys.characters()); });
  const std::string other = scene.field().secondText();
  if (program.keyOrderKept) {
    EXPECT_EQ(other, "") << characters(other) << " characters into the clicked field";
  }
  std::cout << "[ measured ] " << program.name << ", " << mode << ": " << characters(scene.field().text())
            << " characters typed, " << characters(other) << " into the clicked field\n";
}

// The other field, as soon as the first field shows typed text.
bool clickIntoTheOtherFieldOnceTyping(DictationScene& scene) {
  if (!waitFor([&] { return !scene.field().text().empty(); }, 120)) return false;
  scene.driver().click(scene.field().fieldWindow(), 320, 88);
  return true;
}

TEST(ClickIntoTheOtherFieldTest, StopsAHeldDictationAtOnce) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    DictationScene scene(optionsFor(program));
    startInTheFirstField(scene);
    KeysAfterClick keys(scene.display(), DictationScene::kHotkey);
    ASSERT_TRUE(scene.pressHotkey()) << "no recording pill\n" << scene.log();
    for (int i = 0; i < kCopies; ++i) {
      scene.pulse().playFile(QUORVEL_SELF_TEST_RECORDING);
      scene.pulse().waitForPlayers();
    }
    scene.releaseHotkey();
    ASSERT_TRUE(clickIntoTheOtherFieldOnceTyping(scene)) << "nothing was typed\n" << scene.log();
    ASSERT_TRUE(waitFor([&] { return scene.logCount("dictation of ") == 1; }, 120)) << scene.log();
    expectNothingAfterTheClick(program, scene, keys, "held");
    // Qt shows the first characters only once every key may have gone out.
    if (program.keyOrderKept) {
      EXPECT_EQ(scene.logCount("the focus moved (another element) part-way through the text; the rest is in the menu"),
                1u)
          << scene.log();
    }
  }
}

TEST(ClickIntoTheOtherFieldTest, StopsLiveTextAtOnce) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    DictationScene scene(optionsFor(program));
    startInTheFirstField(scene);
    KeysAfterClick keys(scene.display(), DictationScene::kHotkey);
    tapTheHotkey(scene);
    tapTheHotkey(scene);
    ASSERT_TRUE(waitFor([&] { return scene.logCount("hands-free on") == 1; }, 60)) << scene.log();
    // The user speaks on while live text types, and clicks as soon as it does.
    std::atomic<bool> clicked = false;
    std::thread speaker([&] {
      for (int copies = 0; copies < kMostLiveCopies && !clicked; ++copies) {
        scene.pulse().playFile(QUORVEL_SELF_TEST_RECORDING);
        scene.pulse().waitForPlayers();
      }
    });
    clicked = clickIntoTheOtherFieldOnceTyping(scene);
    speaker.join();
    ASSERT_TRUE(clicked) << "nothing was typed live\n" << scene.log();
    tapTheHotkey(scene);
    ASSERT_TRUE(waitFor([&] { return scene.logCount("dictation of ") == 1; }, 120)) << scene.log();
    expectNothingAfterTheClick(program, scene, keys, "live");
    EXPECT_EQ(scene.logCount("live text: the focus moved (another element) by the end; the rest is kept in the menu"), 1u)
        << scene.log();
  }
}

}  // namespace
}  // namespace quorvel::test
