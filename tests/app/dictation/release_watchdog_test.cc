/*
 * Checks that the release watchdog makes up a release of the hotkey when its polls of the fake key
 * state keep finding the key up, and that it stays quiet when the desktop's own release is only
 * waiting in the loop. Watched wires a HotkeyStateMachine to a LateHotkeys monitor and starts a
 * hold at time 1000 before the watchdog starts. The watchdog's release callback records each
 * made-up time and feeds the same zero flags to the machine, which ends the hold. Time moves only
 * through ManualScheduler::advance, in steps of ReleaseWatchdog::interval.
 */
#include "app/dictation/release_watchdog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "app/dictation/fakes.h"
#include "app/dictation/hotkey_monitor.h"
#include "app/dictation/hotkey_state_machine.h"
#include "app/support/manual_scheduler.h"
#include "platform/base/modifier_keys.h"

namespace quorvel {
namespace {

using Machine = HotkeyStateMachine;

// The release the desktop sent but the loop has not handed on yet, if any.
struct LateHotkeys final : HotkeyMonitor {
  void start() override {}
  void guardLoneTap(std::uint16_t) override {}
  // Hands on the queued release only if it happened before the given time. std::exchange clears
  // it, so it is delivered at most once, with no modifiers held and the hotkey's key code.
  void deliverEarlierThan(double time) override {
    if (queued && *queued < time) Q_EMIT flagsChanged(0, keyCode, *std::exchange(queued, std::nullopt));
  }
  std::optional<double> queued;
  std::uint16_t keyCode = 0;
};

// A hold of `hotkey` that has begun, watched from then on.
struct Watched {
  // The press is fed to the machine before watchdog.start(), so the watchdog begins on a hold that
  // is already in progress.
  explicit Watched(Hotkey hotkey) : machine(Machine::Settings{.hotkey = hotkey}) {
    hotkeys.keyCode = hotkey.keyCode();
    QObject::connect(&hotkeys, &HotkeyMonitor::flagsChanged, [this](std::uint64_t flags, std::uint16_t key, double at) {
      machine.handleFlags(flags, key, at);
    });
    // The press carries both the key's device bit and its generic modifier flag.
    machine.handleFlags(hotkey.deviceMask() | flagOf(hotkey), hotkey.keyCode(), scheduler.now());
    watchdog.start();
  }
  // Only rightCommand maps to the command flag; every other hotkey maps to option.
  static std::uint64_t flagOf(Hotkey hotkey) {
    return hotkey == Hotkey::rightCommand ? ModifierFlags::command : ModifierFlags::option;
  }

  // Starting the clock at 1000 makes every expected time 1000 plus a whole number of intervals.
  ManualScheduler scheduler{1000};
  Machine machine;
  FakeKeys keys;
  LateHotkeys hotkeys;
  std::vector<double> released;  // the times of the made-up releases
  // Declared after every member it refers to, so all of them are constructed before it.
  ReleaseWatchdog watchdog{{.scheduler = scheduler,
                            .machine = machine,
                            .keys = keys,
                            .hotkeys = hotkeys,
                            .release = [this](std::uint64_t flags, std::uint16_t key, double at) {
                              // A made-up release always has no flags and names the hotkey's own
                              // key.
                              EXPECT_EQ(flags, 0u);
                              EXPECT_EQ(key, hotkeys.keyCode);
                              released.push_back(at);
                              machine.handleFlags(flags, key, at);
                            }}};
};

TEST(ReleaseWatchdog, ThreeReadsWithoutTheHotkeyDownMakeARelease) {
  struct Case {
    const char* name;
    Hotkey hotkey;
    std::uint64_t keysDown;  // at every read
    bool released;
  };
  // A single sign of the hotkey counts as held: its generic flag alone, or its device bit alone,
  // keeps the release back.
  const Case cases[] = {
      {"no key down", Hotkey::rightCommand, 0, true},
      {"only another modifier", Hotkey::rightCommand, ModifierFlags::shift | ModifierFlags::leftShift, true},
      {"only the other hotkey", Hotkey::rightCommand, ModifierFlags::option | ModifierFlags::rightOption, true},
      {"the hotkey", Hotkey::rightCommand, ModifierFlags::command | ModifierFlags::rightCommand, false},
      {"its flag without its key's bit", Hotkey::rightCommand, ModifierFlags::command, false},
      {"its key's bit without its flag", Hotkey::rightCommand, ModifierFlags::rightCommand, false},
      {"right option held", Hotkey::rightOption, ModifierFlags::option | ModifierFlags::rightOption, false},
      {"right option, command down", Hotkey::rightOption, ModifierFlags::command | ModifierFlags::rightCommand, true},
  };
  for (const Case& c : cases) {
    Watched t(c.hotkey);
    t.keys.flags = c.keysDown;
    // Two intervals give two reads, which is one too few for a release.
    t.scheduler.advance(2 * ReleaseWatchdog::interval);
    EXPECT_TRUE(t.released.empty()) << c.name << ": two reads are not enough";
    t.scheduler.advance(ReleaseWatchdog::interval);
    // The release is stamped with the time of the third read, 1000 + 3 × interval.
    EXPECT_EQ(t.released, c.released ? std::vector<double>{1000 + 3 * ReleaseWatchdog::interval} : std::vector<double>{})
        << c.name;
    EXPECT_EQ(t.machine.isHolding(), !c.released) << c.name;
  }
}

TEST(ReleaseWatchdog, AReleaseHandedOnLateIsNoMissedOne) {
  Watched t(Hotkey::rightCommand);
  // The desktop's release, at 1000.5, is still queued when the reads begin.
  t.hotkeys.queued = 1000.5;
  t.scheduler.advance(3 * ReleaseWatchdog::interval);
  EXPECT_TRUE(t.released.empty());
  // The machine ends the hold with the real release time, and the watchdog makes up none of its
  // own.
  EXPECT_TRUE(std::holds_alternative<Machine::Tail>(t.machine.phase()));
  EXPECT_EQ(std::get<Machine::Tail>(t.machine.phase()).released, 1000.5);
}

TEST(ReleaseWatchdog, StopsOnceTheHoldEnds) {
  Watched t(Hotkey::rightCommand);
  t.scheduler.advance(3 * ReleaseWatchdog::interval);
  ASSERT_EQ(t.released.size(), 1u);
  // Ten more seconds bring no second release, and no timer is left queued on the scheduler.
  t.scheduler.advance(10);
  EXPECT_EQ(t.released.size(), 1u);
  EXPECT_EQ(t.scheduler.pendingCount(), 0u);
}

}  // namespace
}  // namespace quorvel
