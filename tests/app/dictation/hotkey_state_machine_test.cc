/*
 * Drives HotkeyStateMachine with scripted and random sequences of modifier-flag events, ticks,
 * settings changes and pauses. It checks the action each call returns, the final phase, the next
 * deadline and the fromLatched flag. Each Case replays its Step script on a fresh machine, and
 * describe turns every returned action into a short string such as "start" or "cancel:shortHold",
 * so a whole script's results compare as one vector. Further tests cover pausing in the armed and
 * latched phases, which flag words lastFlags keeps, a right-Option hotkey, reading Settings from
 * QuorvelConfig, and invariants under random input.
 */
#include "app/dictation/hotkey_state_machine.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/base/modifier_keys.h"
#include "shared/quorvel_config.h"

namespace quorvel {
namespace {

using M = HotkeyStateMachine;

// Both command bits, as a press of the default right-Command hotkey reports them; press() always
// includes them in its word and release() always leaves them out.
constexpr std::uint64_t kRightCommand = ModifierFlags::command | ModifierFlags::rightCommand;
// The shift flag plus one further bit, used as the word of a Shift event; pressing the hotkey with
// it already down starts nothing, and its arrival during a hold cancels.
constexpr std::uint64_t kShift = ModifierFlags::shift | 0x02;

// One step of a script: a flags event, a tick, or new settings followed by settingsChanged.
struct Step {
  // A pause step disables the machine mid-script and records "-", so the actions vector still has
  // exactly one entry per step.
  enum Kind { flags, tick, settings, pause } kind;
  double t = 0;
  std::uint64_t word = 0;
  std::uint16_t key = 0;
  // Read only by settings steps, which call setSettings and then settingsChanged.
  M::Settings newSettings{};
};
// The key code is always rightCommand, and others adds bits to the word, e.g. press(1, kShift)
// reports kRightCommand | kShift at time 1.
Step press(double t, std::uint64_t others = 0) {
  return {Step::flags, t, kRightCommand | others, ModifierKeyCode::rightCommand};
}
Step release(double t, std::uint64_t others = 0) {
  return {Step::flags, t, others, ModifierKeyCode::rightCommand};
}
// Any key event; the first case uses code 49 with the hotkey's bits in the word to show that a
// non-modifier key's flags start nothing.
Step key(double t, std::uint64_t word, std::uint16_t code) { return {Step::flags, t, word, code}; }
Step tickAt(double t) { return {Step::tick, t}; }
Step change(M::Settings settings) { return {Step::settings, 0, 0, 0, settings}; }
Step pause() { return {Step::pause}; }

// An empty optional prints as "-", matching the placeholders in Case::actions; cancel and finish
// append the reason's raw text, so a shortHold cancel prints "cancel:shortHold".
std::string describe(const std::optional<M::Action>& action) {
  if (!action) return "-";
  return std::visit(
      [](const auto& a) -> std::string {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, M::CancelCapture>) return "cancel:" + std::string(a.reason.rawValue());
        if constexpr (std::is_same_v<A, M::FinishCapture>) return "finish:" + std::string(a.reason.rawValue());
        if constexpr (std::is_same_v<A, M::StartCapture>) return "start";
        if constexpr (std::is_same_v<A, M::ResumeCapture>) return "resume";
        if constexpr (std::is_same_v<A, M::LatchCapture>) return "latch";
        if constexpr (std::is_same_v<A, M::RestartCapture>) return "restart";
      },
      *action);
}

// One script with its expected results; in these cases deadline is nullopt exactly where the phase
// is Idle, and fromLatched defaults to false.
struct Case {
  const char* name;
  M::Settings settings;
  bool enabled;
  std::vector<Step> script;
  std::vector<std::string> actions;  // one per step, "-" for none
  M::Phase phase;
  std::optional<double> deadline;
  bool fromLatched = false;
};

// Default settings with only hands-free switched on, so the double-tap window and the 1200 s
// hands-free limit apply.
M::Settings handsFree() { return {.handsFree = true}; }

// The expected deadlines trace the defaults: a press at 1 gives Holding{1} with deadline 301, a
// release at 2 gives Tail{1, 2} until 2.3, and a latch at 1.3 gives deadline 1201.
TEST(HotkeyStateMachine, ScriptsOfEventsGiveThePartsActionsAndPhases) {
  // Holding keeps the first press's time through a resume, as in Holding{1} after press(2.1);
  // fromLatched is true only in cases where a latching press was already released.
  const Case cases[] = {
      {"a letter's flags change nothing", {}, true, {key(1, kRightCommand, 49)}, {"-"}, M::Idle{}, {}},
      {"press with Shift already down", {}, true, {press(1, kShift)}, {"-"}, M::Idle{}, {}},
      {"Shift during the hold cancels",
       {}, true, {press(1), key(1.5, kRightCommand | kShift, ModifierKeyCode::leftShift)},
       {"start", "cancel:otherModifier"}, M::Idle{}, {}},
      {"Caps Lock during the hold is no other modifier",
       {}, true, {press(1), key(1.5, kRightCommand | 0x10000, ModifierKeyCode::capsLock)},
       {"start", "-"}, M::Holding{1}, 301},
      {"0.2 s tap without hands-free", {}, true, {press(1), release(1.2)},
       {"start", "cancel:shortHold"}, M::Idle{}, {}},
      {"exactly the minimum hold goes to the tail", {}, true, {press(1), release(1.25)},
       {"start", "-"}, M::Tail{1, 1.25}, 1.55},
      {"the tail ends with released", {}, true, {press(1), release(2), tickAt(2.3)},
       {"start", "-", "finish:released"}, M::Idle{}, {}},
      {"a tick half a microsecond early fires", {}, true, {press(1), release(2), tickAt(2.2999995)},
       {"start", "-", "finish:released"}, M::Idle{}, {}},
      {"a tick well before the tail's end does not", {}, true, {press(1), release(2), tickAt(2.2)},
       {"start", "-", "-"}, M::Tail{1, 2}, 2.3},
      {"a press in the tail resumes with the first start", {}, true, {press(1), release(2), press(2.1)},
       {"start", "-", "resume"}, M::Holding{1}, 301},
      {"double tap within the window latches", handsFree(), true,
       {press(1), release(1.1), press(1.3)}, {"start", "-", "latch"}, M::Latched{1, 1.3}, 1201},
      {"second press after the window restarts", handsFree(), true,
       {press(1), release(1.1), press(1.5)}, {"start", "-", "restart"}, M::Holding{1.5}, 301.5},
      {"no second press: the window's end cancels", handsFree(), true,
       {press(1), release(1.1), tickAt(1.45)}, {"start", "-", "cancel:shortHold"}, M::Idle{}, {}},
      {"single-tap mode latches at the release", {.handsFree = true, .singleTap = true}, true,
       {press(1), release(1.1)}, {"start", "latch"}, M::Latched{1, std::nullopt}, 1201},
      {"latching press held 1.2 s turns back into push-to-talk", handsFree(), true,
       {press(1), release(1.1), press(1.3), release(2.5)}, {"start", "-", "latch", "-"},
       M::Tail{1, 2.5}, 2.8, true},
      {"latching press held 0.5 s stays hands-free", handsFree(), true,
       {press(1), release(1.1), press(1.3), release(1.8)}, {"start", "-", "latch", "-"},
       M::Latched{1, std::nullopt}, 1201},
      {"a press while latched ends one tail later", handsFree(), true,
       {press(1), release(1.1), press(1.3), release(1.8), press(10), tickAt(10.3)},
       {"start", "-", "latch", "-", "-", "finish:released"}, M::Idle{}, {}, true},
      {"a press inside that tail resumes with the hands-free limit", handsFree(), true,
       {press(1), release(1.1), press(1.3), release(1.8), press(10), release(10.1), press(10.2)},
       {"start", "-", "latch", "-", "-", "-", "resume"}, M::Holding{1}, 1201, true},
      {"Shift after a hands-free resume finishes with released", handsFree(), true,
       {press(1), release(1.1), press(1.3), release(1.8), press(10), release(10.1), press(10.2),
        key(11, kRightCommand | kShift, ModifierKeyCode::leftShift)},
       {"start", "-", "latch", "-", "-", "-", "resume", "finish:released"}, M::Idle{}, {}, true},
      {"other modifiers are ignored while latched", handsFree(), true,
       {press(1), release(1.1), press(1.3), release(1.8), key(5, kShift, ModifierKeyCode::leftShift)},
       {"start", "-", "latch", "-", "-"}, M::Latched{1, std::nullopt}, 1201},
      {"push-to-talk held for the maximum", {}, true, {press(1), tickAt(301)},
       {"start", "finish:maxLength"}, M::Idle{}, {}},
      {"hands-free ends at its own maximum", handsFree(), true,
       {press(1), release(1.1), press(1.3), release(1.4), tickAt(301), tickAt(1201)},
       {"start", "-", "latch", "-", "-", "finish:maxLength"}, M::Idle{}, {}},
      {"hands-free never shorter than push-to-talk", {.handsFree = true, .handsFreeMaxLength = 60}, true,
       {press(1), release(1.1), press(1.3), release(1.4), tickAt(61), tickAt(301)},
       {"start", "-", "latch", "-", "-", "finish:maxLength"}, M::Idle{}, {}},
      {"paused: a press in idle does nothing", {}, false, {press(1)}, {"-"}, M::Idle{}, {}},
      {"paused: a press in the tail does nothing", {}, true,
       {press(1), release(2), pause(), press(2.1)},
       {"start", "-", "-", "-"}, M::Tail{1, 2}, 2.3},
      {"turning hands-free off while armed cancels", handsFree(), true,
       {press(1), release(1.1), change({})}, {"start", "-", "cancel:shortHold"}, M::Idle{}, {}},
      {"turning hands-free off while holding does nothing", handsFree(), true,
       {press(1), change({})}, {"start", "-"}, M::Holding{1}, 301},
      {"a release with no press", {}, true, {release(1)}, {"-"}, M::Idle{}, {}},
      {"a repeated press is no second start", {}, true, {press(1), press(1.1)}, {"start", "-"},
       M::Holding{1}, 301},
      {"a clock that jumps back makes a short tap", {}, true, {press(100), release(50)},
       {"start", "cancel:shortHold"}, M::Idle{}, {}},
  };
  // A fresh machine per case so no phase carries over; setEnabled runs before any step, so the
  // paused cases start disabled.
  for (const auto& c : cases) {
    M machine(c.settings);
    machine.setEnabled(c.enabled);
    std::vector<std::string> actions;
    for (const auto& step : c.script) {
      switch (step.kind) {
        // handleFlags takes the whole flags word, the code of the key that changed and the event's
        // time.
        case Step::flags: actions.push_back(describe(machine.handleFlags(step.word, step.key, step.t))); break;
        case Step::tick: actions.push_back(describe(machine.tick(step.t))); break;
        // The settings are replaced first and only then announced, so settingsChanged judges the
        // current phase by the new settings; turning hands-free off during the double-tap wait
        // therefore cancels with shortHold.
        case Step::settings:
          machine.setSettings(step.newSettings);
          actions.push_back(describe(machine.settingsChanged()));
          break;
        case Step::pause:
          machine.setEnabled(false);
          actions.push_back("-");
          break;
      }
    }
    // Comparing whole vectors means a missing or extra action shifts every later entry, and the
    // case's name is printed with the mismatch.
    EXPECT_EQ(actions, c.actions) << c.name;
    EXPECT_EQ(machine.phase(), c.phase) << c.name;
    EXPECT_EQ(machine.nextDeadline(), c.deadline) << c.name;
    EXPECT_EQ(machine.fromLatched(), c.fromLatched) << c.name;
  }
}

// Pausing strands no capture: a press while paused still cancels a tap waiting in its double-tap
// window, and still ends a latched hands-free capture by moving it into the tail.
TEST(HotkeyStateMachine, PausedMachineCancelsAnArmedTapAndStillEndsHandsFree) {
  M armed(handsFree());
  armed.handleFlags(kRightCommand, ModifierKeyCode::rightCommand, 1);
  armed.handleFlags(0, ModifierKeyCode::rightCommand, 1.1);
  armed.setEnabled(false);
  // The press at 1.2 falls inside the window after the release at 1.1, yet while paused it cancels
  // instead of latching.
  EXPECT_EQ(describe(armed.handleFlags(kRightCommand, ModifierKeyCode::rightCommand, 1.2)), "cancel:shortHold");

  M latched(handsFree());
  latched.handleFlags(kRightCommand, ModifierKeyCode::rightCommand, 1);
  latched.handleFlags(0, ModifierKeyCode::rightCommand, 1.1);
  latched.handleFlags(kRightCommand, ModifierKeyCode::rightCommand, 1.2);
  latched.handleFlags(0, ModifierKeyCode::rightCommand, 1.3);
  latched.setEnabled(false);
  latched.handleFlags(kRightCommand, ModifierKeyCode::rightCommand, 5);
  // Tail{1, 5} keeps the first start at 1 and begins the tail at the press time 5 rather than at a
  // release.
  EXPECT_EQ(latched.phase(), M::Phase(M::Tail{1, 5}));
  EXPECT_TRUE(latched.fromLatched());
}

// lastFlags takes the word only from modifier-key events, and another key's event leaves the
// hotkey's own bit as it was.
TEST(HotkeyStateMachine, LastFlagsFollowModifierKeysOnly) {
  M machine;
  machine.handleFlags(kShift, ModifierKeyCode::leftShift, 1);
  EXPECT_EQ(machine.lastFlags(), kShift);
  machine.handleFlags(0x12345, 49, 2);  // not a modifier key
  EXPECT_EQ(machine.lastFlags(), kShift);
  // Another key's event never moves the hotkey's own bit.
  machine.handleFlags(kShift | ModifierFlags::rightCommand, ModifierKeyCode::leftShift, 3);
  EXPECT_EQ(machine.lastFlags(), kShift);
  // reset takes a new flags word and stores it as lastFlags.
  machine.reset(7);
  EXPECT_EQ(machine.lastFlags(), 7u);
}

// With the right-Option hotkey, a right-Command press returns no action, a right-Option press
// starts, and a left-Command event during that hold cancels as another modifier.
TEST(HotkeyStateMachine, RightOptionUsesItsOwnKeyAndMask) {
  M machine({.hotkey = Hotkey::rightOption});
  constexpr std::uint64_t down = ModifierFlags::option | ModifierFlags::rightOption;
  EXPECT_FALSE(machine.handleFlags(kRightCommand, ModifierKeyCode::rightCommand, 1));
  EXPECT_EQ(describe(machine.handleFlags(down, ModifierKeyCode::rightOption, 2)), "start");
  EXPECT_EQ(describe(machine.handleFlags(down | ModifierFlags::command | ModifierFlags::leftCommand,
                                         ModifierKeyCode::leftCommand, 2.5)),
            "cancel:otherModifier");
}

// Settings::from reads a default QuorvelConfig, whose hands-free is on with a 0.35 s double-tap
// window and a 1200 s hands-free limit; fromRawValue needs the exact text, so "Released" gives
// nothing.
TEST(HotkeyStateMachine, SettingsComeFromTheRecordAndReasonsFromTheirTexts) {
  QuorvelConfig config;
  const auto settings = M::Settings::from(config);
  EXPECT_TRUE(settings.handsFree);
  EXPECT_DOUBLE_EQ(settings.doubleTap, 0.35);
  EXPECT_DOUBLE_EQ(settings.handsFreeMaxLength, 1200);
  EXPECT_EQ(M::CancelReason::fromRawValue("otherModifier"), M::CancelReason::otherModifier);
  EXPECT_EQ(M::FinishReason::fromRawValue("maxLength"), M::FinishReason::maxLength);
  EXPECT_FALSE(M::FinishReason::fromRawValue("Released"));
}

// Whatever the events, out of order and with a jumping clock: a tick's action leaves idle, the
// deadline is none exactly in idle, and idle only ever starts.
TEST(HotkeyStateMachine, RandomEventsKeepTheInvariants) {
  // A fixed seed keeps every run's event stream the same, so a failure reproduces.
  std::mt19937 random(15);
  // Includes 49, the code treated as no modifier key in LastFlagsFollowModifierKeysOnly.
  const std::uint16_t keys[] = {54, 55, 56, 57, 58, 61, 49};
  const std::uint64_t words[] = {0, kRightCommand, kShift, kRightCommand | kShift, 0x10000, ModifierFlags::option};
  for (int round = 0; round < 200; ++round) {
    // Half the rounds use hands-free and every fourth adds single-tap, always together with
    // hands-free, since round % 4 == 0 implies round % 2 == 0.
    M machine({.handsFree = round % 2 == 0, .singleTap = round % 4 == 0});
    double t = 0;
    for (int i = 0; i < 60; ++i) {
      // Steps range from -0.2 to 1.5 s, so the clock sometimes runs backwards, as in the
      // clock-jump case above.
      t += std::uniform_real_distribution<double>(-0.2, 1.5)(random);
      // Read before the event, since the invariant concerns which action can leave idle.
      const bool wasIdle = std::holds_alternative<M::Idle>(machine.phase());
      // One step in four is a tick, and a tick that returns any action must leave the machine
      // idle.
      if (random() % 4 == 0) {
        if (machine.tick(t)) {
          EXPECT_TRUE(std::holds_alternative<M::Idle>(machine.phase()));
        }
      } else {
        // About one flags event in five arrives while paused.
        machine.setEnabled(random() % 5 != 0);
        const auto action = machine.handleFlags(words[random() % 6], keys[random() % 7], t);
        if (wasIdle && action) {
          EXPECT_TRUE(std::holds_alternative<M::StartCapture>(*action));
        }
      }
      // Checked after every step, whichever kind it was.
      EXPECT_EQ(!machine.nextDeadline(), std::holds_alternative<M::Idle>(machine.phase()));
    }
  }
}

}  // namespace
}  // namespace quorvel
