// The end-to-end scene's own parts checked against each other: the driver's keys reach the text
// field that the harness focused, a keyboard grab keeps them away, the clipboard and keymap read
// back as the field left them, and the self-test recording played into the sound server is what
// the virtual microphone hears while the hotkey is held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <vector>

#include "platform/desktop/app_identity.h"
#include "platform/desktop/desktop_entry_index.h"
#include "support/desktop/child_process.h"
#include "support/desktop/xvfb_session.h"
#include "support/pulse/pulse_daemon.h"
#include "support/scene/text_field_app.h"
#include "support/scene/x_driver.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

constexpr std::uint8_t kRightSuper = 134;
constexpr std::uint32_t kKeysymA = 0x61;
constexpr std::uint32_t kKeysymB = 0x62;

class SceneTest : public testing::Test {
 protected:
  SceneTest() : field_(QUORVEL_TEXT_FIELD_APP, x_.display(), dir_ / "data", dir_.path(), "PRE"), driver_(x_.display()) {
    driver_.focus(field_.fieldWindow());
  }

  void type(std::uint32_t keysym) {
    const std::uint8_t keycode = driver_.keycodeOf(keysym);
    ASSERT_NE(keycode, 0);
    driver_.press(keycode);
    driver_.release(keycode);
  }

  TempDir dir_;
  XvfbSession x_{"1024x768x24"};
  TextFieldApp field_;
  XDriver driver_;
};

TEST_F(SceneTest, KeysReachTheFocusedFieldAndLeaveClipboardAndKeymapAlone) {
  const std::vector<std::uint32_t> keymap = driver_.keymap();
  EXPECT_EQ(driver_.focusedWindow(), field_.fieldWindow());
  type(kKeysymA);
  type(kKeysymB);
  EXPECT_TRUE(field_.waitForText("ab")) << field_.text();
  EXPECT_EQ(driver_.clipboardText(), "PRE");
  EXPECT_EQ(driver_.keymap(), keymap);
}

TEST_F(SceneTest, FieldWindowBelongsToItsDesktopEntry) {
  const auto [instance, windowClass] = driver_.wmClass(field_.fieldWindow());
  const AppIdentity identity(DesktopEntryIndex::scan({dir_ / "data"}));
  WindowFacts facts;
  facts.wmClassInstance = instance;
  facts.wmClassClass = windowClass;
  EXPECT_EQ(identity.resolve(facts), std::string(TextFieldApp::kDesktopId)) << instance << " / " << windowClass;
}

TEST_F(SceneTest, KeysGoNowhereWhileAnotherClientHoldsTheKeyboard) {
  {
    KeyboardGrabHolder prompt(x_.display());
    type(kKeysymA);
  }
  // The first key, had it passed the grab, would stand before the second.
  type(kKeysymB);
  EXPECT_TRUE(field_.waitForText("b")) << field_.text();
}

TEST_F(SceneTest, MicrophoneHearsTheSelfTestRecordingWhileTheHotkeyIsHeld) {
  PulseDaemon pulse;
  const auto recording = dir_ / "heard.raw";
  {
    ChildProcess recorder({"parec", "--device=vmic", "--raw", "--format=s16le", "--rate=16000", "--channels=1",
                           "--latency-msec=20", recording.string()},
                          {"PULSE_SERVER=" + pulse.server(), "HOME=" + dir_.path().string()});
    driver_.press(kRightSuper);
    EXPECT_TRUE(driver_.isDown(kRightSuper));
    pulse.playFile(QUORVEL_SELF_TEST_RECORDING);
    pulse.waitForPlayers();
    driver_.release(kRightSuper);
    recorder.stop();
  }
  EXPECT_FALSE(driver_.isDown(kRightSuper));
  int peak = 0;
  std::ifstream raw(recording, std::ios::binary);
  for (std::int16_t s; raw.read(reinterpret_cast<char*>(&s), sizeof s);) peak = std::max(peak, std::abs(int{s}));
  EXPECT_GT(peak, 1000) << "the microphone heard silence";
}

}  // namespace
}  // namespace quorvel::test
