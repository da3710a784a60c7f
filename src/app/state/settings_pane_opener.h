#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Opens the desktop's own settings for a permission anchor, from a fixed table of programs
// started with an argument list (no shell); no part of the anchor ever reaches the command.
//   "Privacy_Microphone": the first installed of `gnome-control-center sound`,
//     `systemsettings kcm_pulseaudio`, `pavucontrol --tab=4` (its input devices);
//   "Privacy_Accessibility": nothing: no desktop setting grants synthetic typing on X11;
//   anything else: nothing.
class SettingsPaneOpener {
 public:
  struct Command {
    std::string program;  // absolute, as found on PATH
    std::vector<std::string> arguments;
    friend bool operator==(const Command&, const Command&) = default;
  };
  // A program name to its absolute path, or empty when it is not installed.
  using Finder = std::function<std::string(const std::string& program)>;

  static std::optional<Command> commandFor(std::string_view anchor, const Finder& find);
  // Starts the command for `anchor`, if any, detached from the app; true when it started.
  static bool open(std::string_view anchor);
};

}  // namespace quorvel
