/*
 * Polls the key state while the hotkey state machine reports a hold, and treats three polls in a
 * row without the hotkey down as a release the desktop never reported. Before acting, it lets the
 * hotkey monitor hand on events stamped before now, so a real release that was only late decides
 * the hold's end. If the machine still holds after that, it calls the release hook with no
 * modifiers, the hotkey's key code and the current time. `start` resets the count and replaces any
 * running timer, and `check` cancels the timer once the hold is over.
 */
#include "app/dictation/release_watchdog.h"

#include <utility>

#include "app/dictation/hotkey_monitor.h"
#include "app/dictation/hotkey_state_machine.h"
#include "app/dictation/key_state.h"
#include "app/dictation/log_categories.h"
#include "platform/base/modifier_keys.h"

namespace quorvel {
namespace {

constexpr int kMisses = 3;
// No modifier down (the machine reads no other bit).
constexpr std::uint64_t kNoModifierFlags = 0;

}  // namespace

ReleaseWatchdog::ReleaseWatchdog(Environment environment)
    : scheduler_(environment.scheduler),
      machine_(environment.machine),
      keys_(environment.keys),
      hotkeys_(environment.hotkeys),
      release_(std::move(environment.release)),
      log_(kLogDictation) {}

void ReleaseWatchdog::start() {
  timer_.cancel();
  misses_ = 0;
  timer_ = scheduler_.every(interval, [this] { check(); });
}

void ReleaseWatchdog::check() {
  if (!machine_.isHolding()) {
    timer_.cancel();
    return;
  }
  const Hotkey hotkey = machine_.settings().hotkey;
  // Only the right-command hotkey is read from the command bit; every other hotkey is read from
  // the option bit.
  const std::uint64_t hotkeyFlag = hotkey == Hotkey::rightCommand ? ModifierFlags::command : ModifierFlags::option;
  const std::uint64_t flags = keys_.modifierFlags();
  // Both the generic modifier bit and the hotkey's device bit must be clear, so the other side's
  // key being held still counts as down.
  const bool released = (flags & hotkeyFlag) == 0 && (flags & hotkey.deviceMask()) == 0;
  // One poll that sees the key down resets the count, so the misses must be consecutive.
  misses_ = released ? misses_ + 1 : 0;
  if (misses_ < kMisses) return;
  // A release only read late is no missed one: its own time decides the hold's length.
  hotkeys_.deliverEarlierThan(scheduler_.now());
  if (machine_.isHolding()) {
    log_.error("hotkey release was missed; treating it as released");
    release_(kNoModifierFlags, hotkey.keyCode(), scheduler_.now());
  }
}

}  // namespace quorvel
