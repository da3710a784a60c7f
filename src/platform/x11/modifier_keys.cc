/*
 * Holds a fixed table of nine modifier keys indexed by X keycode, together with their key codes
 * and flag bits. modifierKeyFor is a linear scan of that table. modifierFlagsFor tests each key's
 * bit in a held-keycode bitmap and ORs its bits into one flag word.
 */
#include "platform/x11/modifier_keys.h"

namespace quorvel {

const std::array<ModifierKey, 9>& modifierKeys() {
  using F = ModifierFlags;
  using K = ModifierKeyCode;
  // The table is static constexpr, so every call returns a reference to the same array.
  static constexpr std::array<ModifierKey, 9> keys{{
      {134, K::rightCommand, F::rightCommand, F::command},  // Super_R
      {133, K::leftCommand, F::leftCommand, F::command},    // Super_L
      {50, K::leftShift, F::leftShift, F::shift},           // Shift_L
      {66, K::capsLock, 0, F::capsLock},                    // Caps_Lock
      {64, K::leftOption, F::leftOption, F::option},        // Alt_L
      {37, K::leftControl, F::leftControl, F::control},     // Control_L
      {62, K::rightShift, F::rightShift, F::shift},         // Shift_R
      {108, K::rightOption, F::rightOption, F::option},     // Alt_R / AltGr
      {105, K::rightControl, F::rightControl, F::control},  // Control_R
  }};
  return keys;
}

std::optional<ModifierKey> modifierKeyFor(std::uint8_t xKeycode) {
  for (const ModifierKey& k : modifierKeys())
    if (k.xKeycode == xKeycode) return k;
  return std::nullopt;
}

std::uint64_t modifierFlagsFor(const HeldKeycodes& held, bool capsLocked) {
  std::uint64_t flags = capsLocked ? ModifierFlags::capsLock : 0;
  for (const ModifierKey& k : modifierKeys()) {
    // Caps Lock contributes only through `capsLocked`, never through its held bit.
    if (k.deviceBit == 0) continue;
    // For example, keycode 50 is byte 6, bit 2. Holding both Shifts sets both device bits and the
    // shared shift bit once.
    if (held[k.xKeycode / 8] & (1u << (k.xKeycode % 8))) flags |= k.deviceBit | k.independentBit;
  }
  return flags;
}

}  // namespace quorvel
