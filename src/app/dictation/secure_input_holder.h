#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

// The program that holds secure keyboard input (on X11: the keyboard grab).
struct SecureInputHolder {
  std::int32_t pid = 0;  // > 0 in a record a probe returns
  std::optional<QString> name = std::nullopt;          // user-visible
  std::optional<std::string> bundleID = std::nullopt;  // desktop-file ID
  std::optional<std::string> wmClass = std::nullopt;   // WM_CLASS class, for prompts without an entry

  friend bool operator==(const SecureInputHolder&, const SecureInputHolder&) = default;
};

}  // namespace quorvel
