/*
 * Writes, removes and inspects one autostart .desktop file whose path is fixed at construction. An
 * empty path_ marks an invalid ID or a relative config folder: then write fails, remove succeeds
 * and state reports absent.
 */
#include "platform/desktop/autostart_entry.h"

#include <system_error>

#include "platform/desktop/desktop_entry.h"
#include "platform/desktop/desktop_exec.h"
#include "platform/desktop/printable_utf8.h"
#include "platform/files/atomic_file.h"
#include "platform/files/directories.h"
#include "platform/files/regular_file.h"

namespace quorvel {

AutostartEntry::AutostartEntry(std::string_view desktopId, const std::filesystem::path& configHome) {
  if (DesktopEntry::isValidId(desktopId) && configHome.is_absolute()) {
    path_ = configHome / "autostart" / (std::string(desktopId) + ".desktop");
  }
}

Status AutostartEntry::write(const std::filesystem::path& executable, std::string_view name) const {
  if (path_.empty()) return Status(StatusCode::invalidArgument, "no valid desktop-file ID or config folder");
  if (!executable.is_absolute()) {
    return Status(StatusCode::invalidArgument, "\"" + executable.string() + "\" is not an absolute path");
  }
  if (!isPrintableUtf8(name)) return Status(StatusCode::invalidArgument, "the app's name cannot be written");
  // desktopExecValue quotes the path for Exec. For a path it cannot carry, it returns the error
  // before anything is written.
  QUORVEL_ASSIGN_OR_RETURN(const std::string exec, desktopExecValue({executable.string()}));
  const std::string text = "[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=" + std::string(name) + "\n"
                           "Exec=" + exec + "\n"
                           "Terminal=false\n"
                           "NoDisplay=true\n"
                           "X-GNOME-Autostart-enabled=true\n";
  // The folders are made before the file, so the first write into a fresh config home works.
  QUORVEL_RETURN_IF_ERROR(createDirectories(path_.parent_path(), 0700));
  return writeFileAtomically(path_, text);
}

Status AutostartEntry::remove() const {
  if (path_.empty()) return Status::ok();
  std::error_code error;
  // remove returns false without an error when the file is already gone, and that counts as
  // success.
  if (!std::filesystem::remove(path_, error) && error) {
    return Status(StatusCode::internal, "cannot remove \"" + path_.string() + "\": " + error.message());
  }
  return Status::ok();
}

AutostartEntry::State AutostartEntry::state() const {
  std::error_code error;
  // symlink_status counts a dangling symlink as present. Reading through it then fails, and the
  // state is unreadable.
  if (path_.empty() || !std::filesystem::exists(std::filesystem::symlink_status(path_, error))) {
    return State::absent;
  }
  Result<std::string> text = readRegularFile(path_, DesktopEntry::kMaxBytes, SymlinkPolicy::follow);
  if (!text.isOk()) return State::unreadable;
  const auto keys = DesktopEntry::parseGroup(*text);
  auto is = [&](std::string_view key, std::string_view value) {
    auto it = keys.find(key);
    return it != keys.end() && it->second == value;
  };
  // A file without a Type key is not taken as an entry. Values are compared exactly, so
  // Hidden=True does not disable it.
  if (!keys.contains("Type")) return State::unreadable;
  return is("Hidden", "true") || is("X-GNOME-Autostart-enabled", "false") ? State::disabled : State::enabled;
}

}  // namespace quorvel
