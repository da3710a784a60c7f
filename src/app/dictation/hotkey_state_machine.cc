/*
 * Decides recording actions from modifier events alone. handleFlags derives press, release and
 * other-modifier changes from the previous flag word and moves the phase. tick ends any phase
 * whose deadline has passed, and nextDeadline tells the owner when to call it. fromLatched_ marks
 * a hands-free recording that is being ended: it gets the longer limit and finishes rather than
 * cancels on another modifier.
 */
#include "app/dictation/hotkey_state_machine.h"

#include <algorithm>

#include "platform/base/modifier_keys.h"
#include "shared/quorvel_config.h"
#include "shared/raw_value.h"

namespace quorvel {
namespace {

// Timers may fire up to this much early.
constexpr double kEarly = 0.000001;

// Shift, Control, Option and the other side's key of the hotkey's kind. Caps Lock and Function
// never count.
std::uint64_t otherModifierMask(Hotkey hotkey) {
  // For rightCommand the mask is Shift, Control, Option and left Command; for any other hotkey it
  // is Shift, Control, Command and left Option.
  constexpr std::uint64_t common = ModifierFlags::shift | ModifierFlags::control;
  return hotkey == Hotkey::rightCommand
             ? common | ModifierFlags::option | ModifierFlags::leftCommand
             : common | ModifierFlags::command | ModifierFlags::leftOption;
}

}  // namespace

std::optional<HotkeyStateMachine::CancelReason> HotkeyStateMachine::CancelReason::fromRawValue(
    std::string_view raw) {
  return caseWithRawValue<CancelReason>(raw);
}

std::optional<HotkeyStateMachine::FinishReason> HotkeyStateMachine::FinishReason::fromRawValue(
    std::string_view raw) {
  return caseWithRawValue<FinishReason>(raw);
}

HotkeyStateMachine::Settings HotkeyStateMachine::Settings::from(const QuorvelConfig& config) {
  return Settings{
      .hotkey = config.hotkey,
      .minHold = config.minHoldSeconds,
      .tail = config.tailSeconds,
      .maxLength = config.maxSeconds,
      .handsFree = config.handsFree,
      .doubleTap = config.doubleTapSeconds,
      .handsFreeMaxLength = config.handsFreeMaxSeconds,
      .singleTap = config.handsFreeSingleTap,
  };
}

HotkeyStateMachine::HotkeyStateMachine() : settings_(Settings{}) {}

bool HotkeyStateMachine::isLatchedKeyUp() const {
  const auto* latched = std::get_if<Latched>(&phase_);
  return latched && !latched->pressed;
}

bool HotkeyStateMachine::pressesHotkeyAlone(std::uint64_t flags, std::uint16_t keyCode) const {
  if (!ModifierKeyCode::contains(keyCode) || keyCode != settings_.hotkey.keyCode()) return false;
  const std::uint64_t bit = settings_.hotkey.deviceMask();
  // This is the same test as the idle start, minus the enabled flag: the hotkey's bit is newly set
  // and no other modifier is held.
  return (flags & bit) != 0 && (lastFlags_ & bit) == 0 && (flags & otherModifierMask(settings_.hotkey)) == 0;
}

double HotkeyStateMachine::limit() const {
  // With the defaults of 300 and 1200 this is 1200.
  return std::max(settings_.maxLength, settings_.handsFreeMaxLength);
}

std::optional<HotkeyStateMachine::Action> HotkeyStateMachine::handleFlags(std::uint64_t flags,
                                                                         std::uint16_t keyCode,
                                                                         double t) {
  // Events of non-modifier keys change nothing, not even lastFlags_.
  if (!ModifierKeyCode::contains(keyCode)) return std::nullopt;

  const std::uint64_t bit = settings_.hotkey.deviceMask();
  const std::uint64_t other = otherModifierMask(settings_.hotkey);
  const bool hotkeyEvent = keyCode == settings_.hotkey.keyCode();
  const bool wasDown = (lastFlags_ & bit) != 0;
  // Only the hotkey's own event presses or releases it; other events carry its last state over.
  const bool nowDown = hotkeyEvent ? (flags & bit) != 0 : wasDown;
  const bool press = nowDown && !wasDown;
  const bool release = wasDown && !nowDown;
  const bool otherHeld = (flags & other) != 0;
  // Another modifier was pressed or let go in this very event, as opposed to one that is merely
  // held.
  const bool otherModifierEvent = !hotkeyEvent && ((flags ^ lastFlags_) & other) != 0;
  // Stored with the hotkey bit as decided here, for the next event's comparison.
  lastFlags_ = nowDown ? (flags | bit) : (flags & ~bit);

  if (std::holds_alternative<Idle>(phase_)) {
    if (press && !otherHeld && enabled_) {
      phase_ = Holding{t};
      fromLatched_ = false;
      return StartCapture{};
    }
  } else if (const auto* holding = std::get_if<Holding>(&phase_)) {
    const double start = holding->start;
    if (otherModifierEvent) {
      phase_ = Idle{};
      // A hands-free recording that is being ended finishes; a push-to-talk one is cancelled.
      if (fromLatched_) return FinishCapture{FinishReason::released};
      return CancelCapture{CancelReason::otherModifier};
    }
    if (release) {
      // With minHold 0.25, a press at 5.0 released at 5.4 enters the tail; released at 5.1, it is
      // a tap.
      if (t - start >= settings_.minHold) {
        phase_ = Tail{start, t};
        return std::nullopt;
      }
      if (!settings_.handsFree) {
        phase_ = Idle{};
        return CancelCapture{CancelReason::shortHold};
      }
      if (settings_.singleTap) {
        phase_ = Latched{start, std::nullopt};
        return LatchCapture{};
      }
      // Armed waits doubleTap seconds for a second press, after which tick cancels.
      phase_ = Armed{start, t};
      return std::nullopt;
    }
  } else if (const auto* tail = std::get_if<Tail>(&phase_)) {
    if (press && !otherHeld && enabled_) {
      phase_ = Holding{tail->start};
      // Resumes from the first press, so the maximum length still counts from it, and fromLatched_
      // stays as it was.
      return ResumeCapture{};
    }
  } else if (const auto* armed = std::get_if<Armed>(&phase_)) {
    if (otherModifierEvent) {
      phase_ = Idle{};
      return CancelCapture{CancelReason::otherModifier};
    }
    if (press) {
      if (otherHeld || !enabled_) {
        phase_ = Idle{};
        return CancelCapture{CancelReason::shortHold};
      }
      // With doubleTap 0.35 and a release at 5.1, a press at 5.3 latches, while one at 5.5
      // restarts a fresh recording from 5.5. kEarly makes this cut match tick's.
      if (!settings_.handsFree || t - armed->released >= settings_.doubleTap - kEarly) {
        phase_ = Holding{t};
        fromLatched_ = false;
        return RestartCapture{};
      }
      phase_ = Latched{armed->start, t};
      return LatchCapture{};
    }
  } else if (const auto* latched = std::get_if<Latched>(&phase_)) {
    const double start = latched->start;
    if (latched->pressed && release) {
      // A latching press held at least a second turns the recording into push-to-talk that ends
      // after the tail; a shorter hold leaves it latched.
      if (t - *latched->pressed >= latchingHoldSeconds - kEarly) {
        phase_ = Tail{start, t};
        fromLatched_ = true;
      } else {
        phase_ = Latched{start, std::nullopt};
      }
    } else if (!latched->pressed && press && !otherHeld) {
      // A press while latched ends hands-free: the tail counts from the press, and its release
      // changes nothing in Tail.
      phase_ = Tail{start, t};
      fromLatched_ = true;
    }
  }
  return std::nullopt;
}

std::optional<double> HotkeyStateMachine::nextDeadline() const {
  if (const auto* holding = std::get_if<Holding>(&phase_)) {
    // A resumed hands-free recording keeps the longer limit.
    return holding->start + (fromLatched_ ? limit() : settings_.maxLength);
  }
  if (const auto* tail = std::get_if<Tail>(&phase_)) return tail->released + settings_.tail;
  if (const auto* armed = std::get_if<Armed>(&phase_)) return armed->released + settings_.doubleTap;
  if (const auto* latched = std::get_if<Latched>(&phase_)) return latched->start + limit();
  return std::nullopt;
}

std::optional<HotkeyStateMachine::Action> HotkeyStateMachine::tick(double t) {
  std::optional<Action> action;
  if (const auto* holding = std::get_if<Holding>(&phase_)) {
    const double length = fromLatched_ ? limit() : settings_.maxLength;
    if (t - holding->start >= length - kEarly) action = FinishCapture{FinishReason::maxLength};
  } else if (const auto* tail = std::get_if<Tail>(&phase_)) {
    // kEarly lets a timer that fires just short of the deadline count: with tail 0.3 and a release
    // at 10.0, a tick at 10.2999995 finishes.
    if (t - tail->released >= settings_.tail - kEarly) action = FinishCapture{FinishReason::released};
  } else if (const auto* armed = std::get_if<Armed>(&phase_)) {
    if (t - armed->released >= settings_.doubleTap - kEarly) {
      action = CancelCapture{CancelReason::shortHold};
    }
  } else if (const auto* latched = std::get_if<Latched>(&phase_)) {
    if (t - latched->start >= limit() - kEarly) action = FinishCapture{FinishReason::maxLength};
  }
  // Any action returns the machine to idle, so nextDeadline then gives none.
  if (action) phase_ = Idle{};
  return action;
}

std::optional<HotkeyStateMachine::Action> HotkeyStateMachine::settingsChanged() {
  // Armed only waits for a latch, so once hands-free is off the tap is cancelled at once.
  if (!settings_.handsFree && std::holds_alternative<Armed>(phase_)) {
    phase_ = Idle{};
    return CancelCapture{CancelReason::shortHold};
  }
  return std::nullopt;
}

void HotkeyStateMachine::reset(std::uint64_t flags) {
  phase_ = Idle{};
  fromLatched_ = false;
  // The next event's press or release is measured against these flags.
  lastFlags_ = flags;
}

}  // namespace quorvel
