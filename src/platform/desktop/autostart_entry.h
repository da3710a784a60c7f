#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/status.h"

namespace quorvel {

// The app's XDG autostart entry, `<config home>/autostart/<desktop-file ID>.desktop`
// (Desktop Application Autostart Specification), which starts it when the user logs in.
class AutostartEntry {
 public:
  enum class State {
    absent,
    enabled,
    disabled,    // Hidden=true or X-GNOME-Autostart-enabled=false: the user switched it off
    unreadable,  // present, but not a readable entry
  };

  // An ID that is no valid desktop-file ID makes an entry that refuses every write and finds
  // nothing, so no path is ever built from it.
  AutostartEntry(std::string_view desktopId, const std::filesystem::path& configHome);

  const std::filesystem::path& path() const { return path_; }

  // Writes the entry atomically (folders made with mode 0700) to start `executable`, an
  // absolute path. A path that Exec cannot carry is refused and nothing is written.
  Status write(const std::filesystem::path& executable, std::string_view name) const;
  // Removes the entry; a missing one is fine.
  Status remove() const;
  State state() const;

 private:
  std::filesystem::path path_;
};

}  // namespace quorvel
