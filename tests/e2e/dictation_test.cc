// The whole app dictating into another program (a Qt text field, xterm) under a private X
// server, session bus and sound server: the hotkey held while the self-test recording plays into
// the virtual microphone, then released, must leave exactly the self-test sentence in the
// field, and nothing of it anywhere else.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/scene/dictation_scene.h"
#include "support/scene/text_field_app.h"
#include "support/scene/xterm_field.h"

namespace quorvel::test {
namespace {

constexpr const char* kSentence = DictationScene::kSelfTestSentence;
// What a terminal program that asks for bracketed paste reads when the sentence is pasted.
const std::string kPastedSentence = std::string(XtermField::kPasteStart) + kSentence + XtermField::kPasteEnd;

enum class Gesture { hold, tap, handsFree };
using Target = DictationScene::Target;

struct Row {
  const char* name;
  Target target;
  Gesture gesture;
  bool pasteIntoField;  // the target's app in pasteModeApps
  bool secureInput;     // another client holds the keyboard grab from before the release
  std::string field;    // what the target holds at the end
  const char* logLine;  // what the app must have said

  friend void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }
};

std::string configFor(const Row& row) {
  const char* id = row.target == Target::xterm ? XtermField::kDesktopId : TextFieldApp::kDesktopId;
  std::ostringstream json;
  json << R"({"version": 1, "sounds": false, "hud": true, "insertMode": "type", "microphone": "system", )"
       << R"("handsFree": true, "liveText": true, "pasteModeApps": [)"
       << (row.pasteIntoField ? std::string("\"") + id + "\"" : "") << "]}";
  return json.str();
}

// The sentence's words, without punctuation; numbers are left out, as a log has its own.
std::vector<std::string> words() {
  std::vector<std::string> out;
  std::istringstream in(kSentence);
  for (std::string word; in >> word;) {
    while (!word.empty() && std::ispunct(static_cast<unsigned char>(word.back()))) word.pop_back();
    if (!word.empty() && !std::isdigit(static_cast<unsigned char>(word.front()))) out.push_back(word);
  }
  return out;
}

class DictationTest : public testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    scene_ = std::make_unique<DictationScene>(DictationScene::Options{.app = QUORVEL_APP_EXECUTABLE_PATH,
                                                                      .field = QUORVEL_TEXT_FIELD_APP,
                                                                      .config = configFor(GetParam()),
                                                                      .target = GetParam().target});
    keymap_ = scene_->driver().keymap();
    primary_ = scene_->driver().primaryText();
    ASSERT_EQ(scene_->driver().focusedWindow(), scene_->target().fieldWindow());
  }

  // Plays the recording while the hotkey is held, a keyboard grab taken before the release
  // when the row asks for one and kept until the app has given up typing.
  void speakHolding(bool grab) {
    ASSERT_TRUE(scene_->pressHotkey()) << "no recording pill\n" << scene_->log();
    scene_->pulse().playFile(QUORVEL_SELF_TEST_RECORDING);
    scene_->pulse().waitForPlayers();
    std::unique_ptr<KeyboardGrabHolder> prompt;
    if (grab) prompt = std::make_unique<KeyboardGrabHolder>(scene_->display());
    scene_->releaseHotkey();
    if (grab) {
      EXPECT_TRUE(scene_->waitForLog("secure input is on: not typing")) << scene_->log();
    }
  }

  void tap() {
    scene_->driver().press(DictationScene::kHotkey);
    scene_->releaseHotkey();
  }

  std::unique_ptr<DictationScene> scene_;
  std::vector<std::uint32_t> keymap_;
  std::optional<std::string> primary_;
};

TEST_P(DictationTest, LeavesTheFieldTheClipboardTheKeymapAndTheFocusAsAUserExpects) {
  const Row& row = GetParam();
  switch (row.gesture) {
    case Gesture::hold:
      speakHolding(row.secureInput);
      break;
    case Gesture::tap:
      tap();
      break;
    case Gesture::handsFree:
      tap();
      tap();
      ASSERT_TRUE(scene_->waitForLog("hands-free on")) << scene_->log();
      scene_->pulse().playFile(QUORVEL_SELF_TEST_RECORDING);
      scene_->pulse().waitForPlayers();
      tap();
      break;
  }
  ASSERT_TRUE(scene_->waitForLog(row.logLine)) << scene_->log();
  EXPECT_TRUE(scene_->waitForField(row.field)) << scene_->target().text();
  EXPECT_TRUE(waitFor([&] { return scene_->driver().clipboardText() == "PRE"; }))
      << scene_->driver().clipboardText().value_or("(no owner)");
  // A paste into xterm goes by PRIMARY, which is given back too.
  EXPECT_TRUE(waitFor([&] { return scene_->driver().primaryText() == primary_; }))
      << scene_->driver().primaryText().value_or("(no owner)");
  // The sink gives borrowed keycodes back a moment after the field has the last character.
  EXPECT_TRUE(waitFor([&] { return scene_->driver().keymap() == keymap_; })) << scene_->log();
  EXPECT_EQ(scene_->driver().focusedWindow(), scene_->target().fieldWindow());

  const std::string log = scene_->log();
  if (row.gesture != Gesture::tap) {
    EXPECT_NE(log.find("microphone: first sound"), std::string::npos) << log;
  }
  for (const char* failure : {"streaming unavailable", "stream finish failed"}) {
    EXPECT_EQ(log.find(failure), std::string::npos) << log;
  }
  for (const std::string& word : words()) EXPECT_EQ(log.find(word), std::string::npos) << word << " in\n" << log;
  EXPECT_EQ(scene_->target().text(), row.field);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DictationTest,
    testing::Values(
        Row{"HoldToType", Target::textField, Gesture::hold, false, false, kSentence, "microphone: first sound"},
        Row{"PasteMode", Target::textField, Gesture::hold, true, false, kSentence, "microphone: first sound"},
        Row{"SecureInput", Target::textField, Gesture::hold, false, true, "", "secure input is on: not typing"},
        Row{"ShortTap", Target::textField, Gesture::tap, false, false, "", "capture cancelled (shortHold)"},
        Row{"HandsFreeWithLiveText", Target::textField, Gesture::handsFree, false, false, kSentence,
            "microphone: first sound"},
        Row{"HoldToTypeIntoXterm", Target::xterm, Gesture::hold, false, false, kSentence, "microphone: first sound"},
        Row{"PasteModeIntoXterm", Target::xterm, Gesture::hold, true, false, kPastedSentence,
            "microphone: first sound"}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::test
