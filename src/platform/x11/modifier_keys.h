#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/base/modifier_keys.h"

namespace quorvel {

// The X keyboard's side of the flag word and key codes (X keycodes are evdev + 8). Fn never
// reaches X.
struct ModifierKey {
  std::uint8_t xKeycode;
  std::uint16_t keyCode;        // the logic's key code
  std::uint64_t deviceBit;      // 0 for Caps Lock, which is a lock, not a held bit
  std::uint64_t independentBit;
};

// The nine modifier keys X reports.
const std::array<ModifierKey, 9>& modifierKeys();

// The modifier key on `xKeycode`, if it is one.
std::optional<ModifierKey> modifierKeyFor(std::uint8_t xKeycode);

// X keycodes held: bit k of byte k/8 is keycode k, the layout of QueryKeymap's reply.
using HeldKeycodes = std::array<std::uint8_t, 32>;

// The flag word for the held modifier keys (other keys are ignored) and the Caps Lock state.
std::uint64_t modifierFlagsFor(const HeldKeycodes& held, bool capsLocked);

}  // namespace quorvel
