/*
 * Writes and removes a systemd user unit file and its enabling symlink. The constructor fixes both
 * paths once, or leaves them empty when the ID or config home is unusable. Every method checks
 * path_ first, so an empty path makes write fail, remove do nothing and exists return false. write
 * checks every input before touching the disk, then makes the folders, writes the unit, and only
 * then replaces the link.
 */
#include "platform/desktop/systemd_user_unit.h"

#include <string>
#include <system_error>

#include "platform/desktop/desktop_entry.h"
#include "platform/desktop/printable_utf8.h"
#include "platform/desktop/systemd_exec.h"
#include "platform/files/atomic_file.h"
#include "platform/files/directories.h"

namespace quorvel {

SystemdUserUnit::SystemdUserUnit(std::string_view desktopId, const std::filesystem::path& configHome) {
  if (DesktopEntry::isValidId(desktopId) && configHome.is_absolute()) {
    const std::string name = std::string(desktopId) + ".service";
    path_ = configHome / "systemd" / "user" / name;
    link_ = configHome / "systemd" / "user" / "graphical-session.target.wants" / name;
  }
}

Status SystemdUserUnit::write(const std::filesystem::path& executable, std::string_view description) const {
  if (path_.empty()) return Status(StatusCode::invalidArgument, "no valid desktop-file ID or config folder");
  if (!executable.is_absolute()) {
    return Status(StatusCode::invalidArgument, "\"" + executable.string() + "\" is not an absolute path");
  }
  // Specifiers would expand in the description too.
  if (!isPrintableUtf8(description) || description.find('%') != std::string_view::npos) {
    return Status(StatusCode::invalidArgument, "the unit's description cannot be written");
  }
  // A path that ExecStart cannot carry returns here, before any folder is made.
  QUORVEL_ASSIGN_OR_RETURN(const std::string execStart, systemdExecStartValue(executable.string()));
  const std::string text = "[Unit]\n"
                           "Description=" + std::string(description) + "\n"
                           "PartOf=graphical-session.target\n"
                           "After=graphical-session.target\n"
                           "\n"
                           "[Service]\n"
                           "Type=exec\n"
                           "ExecStart=" + execStart + "\n"
                           "\n"
                           "[Install]\n"
                           "WantedBy=graphical-session.target\n";
  // The wants folder lies inside systemd/user, so creating it also creates the folder that holds
  // the unit file.
  QUORVEL_RETURN_IF_ERROR(createDirectories(link_.parent_path(), 0700));
  QUORVEL_RETURN_IF_ERROR(writeFileAtomically(path_, text));
  std::error_code error;
  // An old link is removed first because create_symlink fails on an existing path. A failed
  // remove, such as when nothing is there, is overwritten by create_symlink's result, so only a
  // linking error is reported.
  std::filesystem::remove(link_, error);
  std::filesystem::create_symlink(path_, link_, error);
  if (error) {
    return Status(StatusCode::internal, "cannot link \"" + link_.string() + "\": " + error.message());
  }
  return Status::ok();
}

void SystemdUserUnit::remove() const {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(link_, ignored);
  std::filesystem::remove(path_, ignored);
}

bool SystemdUserUnit::exists() const {
  // symlink_status rather than status, so a dangling link at path_ still counts as present; a
  // failed query yields false.
  std::error_code error;
  return !path_.empty() && std::filesystem::exists(std::filesystem::symlink_status(path_, error));
}

}  // namespace quorvel
