#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace quorvel {

// What kind of program blocks typing; the texts are chosen by it.
class SecureInputKind {
 public:
  enum Value : std::uint8_t { browser, terminal, passwordPrompt, otherApp, unknown };

  constexpr SecureInputKind(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)
  static constexpr std::array<SecureInputKind, 5> allCases() {
    return {browser, terminal, passwordPrompt, otherApp, unknown};
  }
  constexpr Value value() const { return value_; }
  // The case's name, as the log writes it.
  std::string_view rawValue() const;
  friend constexpr bool operator==(SecureInputKind, SecureInputKind) = default;

 private:
  Value value_;
};

}  // namespace quorvel

template <>
struct std::hash<quorvel::SecureInputKind> {
  std::size_t operator()(quorvel::SecureInputKind kind) const noexcept { return kind.value(); }
};
