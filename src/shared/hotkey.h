#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace quorvel {

// The push-to-talk key. Key codes and masks are the app's virtual-key domain, into which the
// hotkey monitor maps the real keys.
class Hotkey {
 public:
  enum Value : std::uint8_t { rightCommand, rightOption };

  constexpr Hotkey(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)

  // In the order menus list them.
  static constexpr std::array<Hotkey, 2> allCases();
  // Exact, case-sensitive match of a raw value.
  static std::optional<Hotkey> fromRawValue(std::string_view raw);

  constexpr Value value() const { return value_; }
  std::string_view rawValue() const;
  // Key code a key event for this key carries.
  std::uint16_t keyCode() const;
  // Device-dependent modifier bit this key sets in an event's flags.
  std::uint64_t deviceMask() const;
  // UTF-8.
  std::string_view displayName() const;

  friend constexpr bool operator==(Hotkey, Hotkey) = default;

 private:
  Value value_;
};

constexpr std::array<Hotkey, 2> Hotkey::allCases() { return {rightCommand, rightOption}; }

}  // namespace quorvel

template <>
struct std::hash<quorvel::Hotkey> {
  std::size_t operator()(quorvel::Hotkey hotkey) const noexcept { return hotkey.value(); }
};
