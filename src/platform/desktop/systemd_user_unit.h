#pragma once

#include <filesystem>
#include <string_view>

#include "platform/base/status.h"

namespace quorvel {

// The app's systemd user service, `<config home>/systemd/user/<desktop-file ID>.service`,
// enabled for the graphical session by its link in `graphical-session.target.wants/` (what
// `systemctl --user enable` makes). Nothing here starts or reloads systemd: the unit takes
// effect at the next login.
class SystemdUserUnit {
 public:
  // An invalid desktop-file ID makes a unit that refuses every write and finds nothing.
  SystemdUserUnit(std::string_view desktopId, const std::filesystem::path& configHome);

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& link() const { return link_; }

  // Writes the unit atomically to start `executable` (absolute) and links it; folders are made
  // with mode 0700. A path that ExecStart cannot carry is refused and nothing is written.
  Status write(const std::filesystem::path& executable, std::string_view description) const;
  // Removes the link and the unit; missing ones and errors are ignored.
  void remove() const;
  bool exists() const;

 private:
  std::filesystem::path path_;
  std::filesystem::path link_;
};

}  // namespace quorvel
