/*
 * Finds and checks the per-user folder that holds service sockets, and maps a service name to a
 * socket path inside it. runtimeSocketDirectory creates the folder when needed and verifies it on
 * every call. socketPathForService validates the name first, then gets the folder, and checks the
 * path's length last.
 */
#include "platform/ipc/socket_directory.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/base/posix_error.h"

namespace quorvel::ipc {

namespace {

bool isPlainName(std::string_view name) {
  // With no '/' allowed and no leading '.', a name cannot leave the folder or be "." or "..".
  if (name.empty() || name.size() > 200 || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// lstat does not follow links, so a symlink to a folder fails the S_ISDIR test.
Status checkPrivateFolder(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return posixError(fmt::format("lstat \"{}\"", path), errno);
  if (!S_ISDIR(st.st_mode)) {
    return Status(StatusCode::permissionDenied, fmt::format("\"{}\" is not a folder", path));
  }
  if (st.st_uid != geteuid()) {
    return Status(StatusCode::permissionDenied, fmt::format("\"{}\" belongs to another user", path));
  }
  // Any bit in 077 is group or other access; for example mode 0750 leaves 050 and is refused.
  if ((st.st_mode & 077) != 0) {
    return Status(StatusCode::permissionDenied,
                  fmt::format("\"{}\" is open to other users (mode {:o})", path, st.st_mode & 07777));
  }
  return Status::ok();
}

}  // namespace

Result<std::string> runtimeSocketDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') {
    return Status(StatusCode::failedPrecondition, "XDG_RUNTIME_DIR is not set to an absolute path");
  }
  std::string folder = std::string(runtime) + "/quorvel";
  // EEXIST is accepted because the checks below run on whatever is there, new or old.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return posixError(fmt::format("mkdir \"{}\"", folder), errno);
  }
  QUORVEL_RETURN_IF_ERROR(checkPrivateFolder(folder));
  return folder;
}

Result<std::string> socketPathForService(std::string_view serviceName) {
  if (!isPlainName(serviceName)) {
    return Status(StatusCode::invalidArgument, fmt::format("\"{}\" is not a valid service name", serviceName));
  }
  QUORVEL_ASSIGN_OR_RETURN(std::string folder, runtimeSocketDirectory());
  std::string path = folder + "/" + std::string(serviceName);
  // The lock file beside the socket is the longest path the launcher uses.
  if (path.size() + 5 >= sizeof(sockaddr_un{}.sun_path)) {
    return Status(StatusCode::invalidArgument, fmt::format("socket path \"{}\" is too long", path));
  }
  return path;
}

}  // namespace quorvel::ipc
