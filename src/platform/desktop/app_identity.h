#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/desktop/desktop_entry_index.h"
#include "platform/desktop/window_facts.h"

namespace quorvel {

// Which installed app a window belongs to, as a desktop-file ID: the window's GTK application
// id; else its WM_CLASS against the entries' StartupWMClass, then against their IDs (both
// ignoring case); else, from its process, the Flatpak app of `.flatpak-info`, the app named by
// a systemd `app-…` scope or service, or the entry whose TryExec (or Exec program) is the
// process's executable. Files are read capped; nothing is run. GUI thread.
class AppIdentity {
 public:
  explicit AppIdentity(DesktopEntryIndex index, std::filesystem::path procRoot = "/proc")
      : index_(std::move(index)), procRoot_(std::move(procRoot)) {}

  std::optional<std::string> resolve(const WindowFacts& facts) const;
  const DesktopEntryIndex& index() const { return index_; }

  // The app ID in a systemd unit name `app[-<launcher>]-<ID>[@<n>].service` or
  // `app[-<launcher>]-<ID>-<n>.scope` (systemd's XDG desktop conventions), known IDs first.
  std::optional<std::string> idFromUnitName(std::string_view unit) const;

 private:
  std::optional<std::string> fromWmClass(const WindowFacts& facts) const;
  std::optional<std::string> fromProcess(pid_t pid) const;
  std::optional<std::string> fromExecutable(const std::filesystem::path& executable) const;

  DesktopEntryIndex index_;
  std::filesystem::path procRoot_;
};

}  // namespace quorvel
