#pragma once

#include <cstdint>

namespace quorvel {

// The modifier-flag word of key events, in the app's virtual-key domain (each desktop backend
// translates the real keyboard into it).
struct ModifierFlags {
  ModifierFlags() = delete;

  // Device-independent bits.
  static constexpr std::uint64_t capsLock = 0x10000;
  static constexpr std::uint64_t shift = 0x20000;
  static constexpr std::uint64_t control = 0x40000;
  static constexpr std::uint64_t option = 0x80000;
  static constexpr std::uint64_t command = 0x100000;
  // Device-dependent bits.
  static constexpr std::uint64_t leftControl = 0x01;
  static constexpr std::uint64_t leftShift = 0x02;
  static constexpr std::uint64_t rightShift = 0x04;
  static constexpr std::uint64_t leftCommand = 0x08;
  static constexpr std::uint64_t rightCommand = 0x10;
  static constexpr std::uint64_t leftOption = 0x20;
  static constexpr std::uint64_t rightOption = 0x40;
  static constexpr std::uint64_t rightControl = 0x2000;
};

// Key codes of the ten modifier keys.
struct ModifierKeyCode {
  ModifierKeyCode() = delete;

  static constexpr std::uint16_t rightCommand = 54;
  static constexpr std::uint16_t leftCommand = 55;
  static constexpr std::uint16_t leftShift = 56;
  static constexpr std::uint16_t capsLock = 57;
  static constexpr std::uint16_t leftOption = 58;
  static constexpr std::uint16_t leftControl = 59;
  static constexpr std::uint16_t rightShift = 60;
  static constexpr std::uint16_t rightOption = 61;
  static constexpr std::uint16_t rightControl = 62;
  static constexpr std::uint16_t function = 63;

  // The set of all ten.
  static constexpr bool contains(std::uint16_t code) { return code >= 54 && code <= 63; }
};

}  // namespace quorvel
