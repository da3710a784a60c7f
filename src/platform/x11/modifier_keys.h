#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace quorvel {

// The modifier-flag word and key codes the dictation logic works with, built from X keycodes
// (evdev + 8). Fn never reaches X.
namespace FlagBits {
inline constexpr std::uint64_t capsLock = 0x10000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t leftControl = 0x01;
inline constexpr std::uint64_t leftShift = 0x02;
inline constexpr std::uint64_t rightShift = 0x04;
inline constexpr std::uint64_t leftCommand = 0x08;
inline constexpr std::uint64_t rightCommand = 0x10;
inline constexpr std::uint64_t leftOption = 0x20;
inline constexpr std::uint64_t rightOption = 0x40;
inline constexpr std::uint64_t rightControl = 0x2000;
}  // namespace FlagBits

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
