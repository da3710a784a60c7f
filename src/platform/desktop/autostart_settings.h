#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The desktop's own settings for apps started at login, from a fixed table by
// $XDG_CURRENT_DESKTOP; never a command built from outside input.
struct AutostartSettings {
  AutostartSettings() = delete;

  // The argv of the tool for `currentDesktop` (a colon-separated list, first match wins) that
  // `findExecutable` finds (it returns the absolute path or nothing); none when no tool fits.
  static std::optional<std::vector<std::string>> command(
      std::string_view currentDesktop,
      const std::function<std::optional<std::string>(const std::string&)>& findExecutable);

  // Starts that tool for this session, detached, without a shell. False when there is none
  // or it did not start.
  static bool open();
};

}  // namespace quorvel
