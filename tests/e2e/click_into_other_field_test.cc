// A click into the other field of the window while the text is being typed, in GTK 3, Qt 6 and
// Qt 5 programs that report their focused field on the desktop's accessibility bus. Such a
// program works through the keys queued before the click for a second or more, and reports its
// new field only after them: the click alone must stop the typing, so no key goes out after it
// and the rest stays in the menu. GTK 3 applies every key in the server's order, so nothing
// reaches the clicked field. Qt, while anyone listens on that bus (as the app does), holds each
// key until the bus's registry has answered for it and takes the click meanwhile: the app sends
// the next piece only once the field has shown the last, so at most that piece can land in the
// clicked field, and what the app counts typed is what the field shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "app/dictation/text_inserter.h"
#include "keys_after_click.h"
#include "support/scene/dictation_scene.h"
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

// The app's own count of what it typed of a text stopped part-way (the menu offers the rest),
// or none when it counts the text typed whole.
std::optional<std::size_t> typedPart(const DictationScene& scene) {
  static const std::regex offered(R"(the menu offers the rest: (\d+) of \d+ characters typed)");
  const std::string log = scene.log();
  std::smatch match;
  if (std::regex_search(log, match, offered)) return std::stoul(match[1]);
  if (log.find("the focused window changed before typing; nothing typed") != std::string::npos) return 0;
  return std::nullopt;
}

// What the click into the other field let through: no key sent after it, and, once the program
// has applied every key typed, the app's account holds: a text counted typed is whole in the
// field typed into, and one stopped short has there exactly what the app counts typed (the
// menu holding the rest). The clicked field gets nothing where the program keeps the keys'
// order, at most the one piece the field had yet to show otherwise.
void expectTheClickStopsTheText(const Program& program, DictationScene& scene, KeysAfterClick& keys,
                                const char* mode) {
  EXPECT_EQ(keys.count(), 0) << "keys typed after the click";
  const auto sent = static_cast<std::size_t>(keys.characters());
  const auto applied = [&] {
    return characters(scene.field().text()) + characters(scene.field().secondText());
  };
  EXPECT_TRUE(waitFor([&] { return applied() == sent; })) << applied() << " characters applied of " << sent;
  const std::size_t first = characters(scene.field().text());
  const std::size_t other = characters(scene.field().secondText());
  const auto typed = typedPart(scene);
  if (typed) {
    EXPECT_EQ(first, *typed) << "the field typed into against the app's count of what it typed\n" << scene.log();
  } else {
    EXPECT_EQ(first, sent) << "counted typed, yet not whole in the field typed into\n" << scene.log();
  }
  EXPECT_LE(other, program.keyOrderKept ? 0 : static_cast<std::size_t>(TextInserter::maxChunkUTF16))
      << "characters into the clicked field";
  std::cout << "[ measured ] " << program.name << ", " << mode << ": " << first << " characters typed, " << other
            << " into the clicked field, " << (typed ? "stopped part-way" : "counted typed") << "\n";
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
    expectTheClickStopsTheText(program, scene, keys, "held");
    EXPECT_EQ(scene.logCount("the focus moved (another element) part-way through the text; the rest is in the menu"), 1u)
        << scene.log();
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
    expectTheClickStopsTheText(program, scene, keys, "live");
    EXPECT_EQ(scene.logCount("live text: the focus moved (another element) by the end; the rest is kept in the menu"), 1u)
        << scene.log();
  }
}

}  // namespace
}  // namespace quorvel::test
