#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "platform/x11/modifier_keys.h"

namespace quorvel {

// One change of the modifier-flag word.
struct FlagsChange {
  std::uint64_t flags;
  std::uint16_t keyCode;
  double timestamp;  // uptime seconds
  friend bool operator==(const FlagsChange&, const FlagsChange&) = default;
};

// Turns raw X key events into flag-word changes. Non-modifier keys are dropped on the first
// line and never stored. A change is emitted only when the word changes, so auto-repeat and
// duplicate events vanish. Modifier events our own XTest sink announced are swallowed when they
// come from the XTest device, so our paste chord never reads as the user's key.
class ModifierTranslator {
 public:
  // Announcements older than this no longer match.
  static constexpr double expectationSeconds = 1.0;

  void seed(const HeldKeycodes& held, bool capsLocked);
  std::optional<FlagsChange> keyEvent(std::uint8_t xKeycode, bool press, bool fromXTest, double now);
  // Our XTest sink is about to post this modifier event.
  void expectInjected(std::uint8_t xKeycode, bool press, double now);

  std::uint64_t flags() const { return modifierFlagsFor(held_, capsLocked_); }

 private:
  struct Expectation {
    std::uint8_t xKeycode;
    bool press;
    double at;
  };

  HeldKeycodes held_{};
  bool capsLocked_ = false;
  std::deque<Expectation> expected_;
};

}  // namespace quorvel
