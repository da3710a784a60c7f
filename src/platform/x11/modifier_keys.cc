#include "platform/x11/modifier_keys.h"

namespace quorvel {

using namespace FlagBits;

const std::array<ModifierKey, 9>& modifierKeys() {
  static constexpr std::array<ModifierKey, 9> keys{{
      {134, 54, rightCommand, command},  // Super_R
      {133, 55, leftCommand, command},   // Super_L
      {50, 56, leftShift, shift},        // Shift_L
      {66, 57, 0, capsLock},             // Caps_Lock
      {64, 58, leftOption, option},      // Alt_L
      {37, 59, leftControl, control},    // Control_L
      {62, 60, rightShift, shift},       // Shift_R
      {108, 61, rightOption, option},    // Alt_R / AltGr
      {105, 62, rightControl, control},  // Control_R
  }};
  return keys;
}

std::optional<ModifierKey> modifierKeyFor(std::uint8_t xKeycode) {
  for (const ModifierKey& k : modifierKeys())
    if (k.xKeycode == xKeycode) return k;
  return std::nullopt;
}

std::uint64_t modifierFlagsFor(const HeldKeycodes& held, bool capsLocked) {
  std::uint64_t flags = capsLocked ? capsLock : 0;
  for (const ModifierKey& k : modifierKeys()) {
    if (k.deviceBit == 0) continue;
    if (held[k.xKeycode / 8] & (1u << (k.xKeycode % 8))) flags |= k.deviceBit | k.independentBit;
  }
  return flags;
}

}  // namespace quorvel
