/*
 * Checks in a table which input MicrophoneChoice::select picks for each setting, device list,
 * system default and lid state, and which fallback and built-in availability it reports. It then
 * checks that MicrophoneRouter, which reads the fake devices on refresh and refreshIfLidChanged,
 * returns a selection only when the chosen device changes or a refresh is forced, while still
 * keeping its current selection up to date.
 */
#include "app/audio/microphone_choice.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/audio/microphone_router.h"
#include "fake_audio_devices.h"

namespace quorvel {
namespace {

using test::builtInLine;
using test::headset;
using test::internalMic;
using Fallback = MicrophoneSelection::Fallback;
constexpr QuorvelConfig::Microphone kBuiltIn = QuorvelConfig::Microphone::builtIn;
constexpr QuorvelConfig::Microphone kSystem = QuorvelConfig::Microphone::system;

struct ChoiceCase {
  const char* name;
  QuorvelConfig::Microphone setting;
  std::vector<AudioInputDevice> inputs;
  std::optional<std::uint32_t> systemDefault;
  bool lidClosed;
  std::optional<std::uint32_t> device;
  std::optional<Fallback> fallback;
  bool builtInAvailable;
};

TEST(MicrophoneChoice, Table) {
  // From the rows: builtIn prefers the internal microphone even over a built-in default. A closed
  // lid rules the internal microphone out, moving to another built-in with no fallback, or else to
  // the default with lidClosed. With no built-in, builtIn takes the default with noBuiltIn, or no
  // device at all. System follows the default and ignores the lid, giving no device when the
  // default is not among the inputs. builtInAvailable is false whenever only a closed-lid internal
  // microphone or no built-in exists, under either setting.
  const std::vector<ChoiceCase> cases = {
      {"laptop builtIn", kBuiltIn, {internalMic(), headset()}, 95, false, 80, {}, true},
      {"laptop system", kSystem, {internalMic(), headset()}, 95, false, 95, {}, true},
      {"lid closed", kBuiltIn, {internalMic(), headset()}, 95, true, 95, Fallback::lidClosed, false},
      {"lid closed, other built-in", kBuiltIn, {internalMic(), builtInLine(70), headset()}, 95, true, 70, {}, true},
      {"desktop", kBuiltIn, {headset()}, 95, false, 95, Fallback::noBuiltIn, false},
      {"desktop, no default", kBuiltIn, {headset()}, {}, false, {}, Fallback::noBuiltIn, false},
      {"nothing at all", kBuiltIn, {}, {}, false, {}, Fallback::noBuiltIn, false},
      {"two built-in, default first", kBuiltIn, {builtInLine(40), builtInLine(30)}, 40, false, 40, {}, true},
      {"two built-in, no default", kBuiltIn, {builtInLine(40), builtInLine(30)}, {}, false, 30, {}, true},
      {"internal before default", kBuiltIn, {builtInLine(40), internalMic(90)}, 40, false, 90, {}, true},
      {"default not among inputs", kSystem, {headset()}, 12, false, {}, {}, false},
      {"lid closed, system ignores it", kSystem, {internalMic(), headset()}, 80, true, 80, {}, false},
  };
  for (const ChoiceCase& c : cases) {
    const MicrophoneSelection s = MicrophoneChoice::select(c.setting, c.inputs, c.systemDefault, c.lidClosed);
    EXPECT_EQ(s.device ? std::optional(s.device->id) : std::nullopt, c.device) << c.name;
    EXPECT_EQ(s.fallback, c.fallback) << c.name;
    EXPECT_EQ(s.builtInAvailable, c.builtInAvailable) << c.name;
    EXPECT_EQ(s.setting, c.setting) << c.name;
    EXPECT_EQ(s.lidClosed, c.lidClosed) << c.name;
  }
}

class MicrophoneRouterTest : public testing::Test {
 protected:
  // The router holds devices_ and is built before the body fills the inputs; the tests rely on
  // refresh, not construction, to read them.
  MicrophoneRouterTest() : router_(devices_, kBuiltIn) {
    devices_.inputs = {internalMic(), headset()};
    devices_.systemDefault = 95;
  }
  test::FakeAudioDevices devices_;
  MicrophoneRouter router_;
};

TEST_F(MicrophoneRouterTest, ReportsAChoiceOnlyWhenTheDeviceChanges) {
  // The first refresh reports a choice, an unforced repeat reports nothing, and a forced refresh
  // reports the same choice again.
  ASSERT_TRUE(router_.refresh(false));
  EXPECT_FALSE(router_.refresh(false));
  EXPECT_TRUE(router_.refresh(true));

  // A rename keeps the id, so nothing is reported, yet current() carries the new name.
  devices_.inputs[0].name = "Renamed";
  EXPECT_FALSE(router_.refresh(false)) << "same id, new name";
  EXPECT_EQ(router_.current()->device->name, "Renamed");

  devices_.inputs.erase(devices_.inputs.begin());
  const auto moved = router_.refresh(false);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->device->id, 95u);
  devices_.inputs.clear();
  const auto none = router_.refresh(false);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->device);
  // Going from no device to no device is not a change.
  EXPECT_FALSE(router_.refresh(false)) << "both absent is no change";
}

TEST_F(MicrophoneRouterTest, LidChangesMatterOnlyForBuiltIn) {
  // refreshIfLidChanged has nothing to compare before a first refresh. Under builtIn, closing the
  // lid moves to the headset with lidClosed. Under system, reopening the lid reports nothing, and
  // current() keeps lidClosed true.
  EXPECT_FALSE(router_.refreshIfLidChanged()) << "no current choice yet";
  (void)router_.refresh(false);
  EXPECT_FALSE(router_.refreshIfLidChanged());
  devices_.lidClosed = true;
  const auto closed = router_.refreshIfLidChanged();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->device->id, 95u);
  EXPECT_EQ(closed->fallback, Fallback::lidClosed);

  router_.setSetting(kSystem);
  devices_.lidClosed = false;
  EXPECT_FALSE(router_.refreshIfLidChanged());
  EXPECT_TRUE(router_.current()->lidClosed);
}

TEST_F(MicrophoneRouterTest, SameDeviceAfterLidChangeStillTakesTheNewLidState) {
  // With only the headset, a closed lid leaves the device unchanged, so nothing is reported, but
  // current() records the new lid state.
  devices_.inputs = {headset()};
  (void)router_.refresh(false);
  devices_.lidClosed = true;
  EXPECT_FALSE(router_.refreshIfLidChanged());
  EXPECT_TRUE(router_.current()->lidClosed);
}

}  // namespace
}  // namespace quorvel
