#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/desktop_entry_catalog.h"
#include "platform/desktop/window_facts.h"

namespace quorvel {

// Which installed app a window belongs to, as a desktop-file ID: the window's GTK application
// id; else its WM_CLASS against the entries' StartupWMClass, then against their IDs (both
// ignoring case); else, from its process, the Flatpak app of `.flatpak-info`, the app named by
// a systemd `app-…` scope or service, or the entry whose TryExec (or Exec program) is the
// process's executable. The entries are the installed ones at each question. Files are read
// capped; nothing is run. GUI thread.
class AppIdentity {
 public:
  explicit AppIdentity(std::shared_ptr<const DesktopEntryCatalog> catalog, std::filesystem::path procRoot = "/proc")
      : catalog_(std::move(catalog)), procRoot_(std::move(procRoot)) {}
  // Over entries that never change.
  explicit AppIdentity(DesktopEntryIndex index, std::filesystem::path procRoot = "/proc")
      : AppIdentity(std::make_shared<const DesktopEntryCatalog>(std::move(index)), std::move(procRoot)) {}

  std::optional<std::string> resolve(const WindowFacts& facts) const;
  std::shared_ptr<const DesktopEntryIndex> index() const { return catalog_->current(); }
  const std::shared_ptr<const DesktopEntryCatalog>& catalog() const { return catalog_; }

  // The app ID in a systemd unit name `app[-<launcher>]-<ID>[@<n>].service` or
  // `app[-<launcher>]-<ID>-<n>.scope` (systemd's XDG desktop conventions), known IDs first.
  std::optional<std::string> idFromUnitName(std::string_view unit) const;

 private:
  static std::optional<std::string> fromWmClass(const DesktopEntryIndex& index, const WindowFacts& facts);
  std::optional<std::string> fromProcess(const DesktopEntryIndex& index, pid_t pid) const;
  static std::optional<std::string> fromUnitName(const DesktopEntryIndex& index, std::string_view unit);
  static std::optional<std::string> fromExecutable(const DesktopEntryIndex& index, const std::filesystem::path& executable);

  std::shared_ptr<const DesktopEntryCatalog> catalog_;
  std::filesystem::path procRoot_;
};

}  // namespace quorvel
