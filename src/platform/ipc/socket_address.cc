/*
 * Builds Unix-domain socket addresses, opens stream connections to service sockets with credential
 * passing on, and removes a leftover socket file before a service is started again. connectSocket
 * hands back the connect errno so a caller can tell "nothing listens" from other failures.
 */
#include "platform/ipc/socket_address.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "platform/base/posix_error.h"

namespace quorvel::ipc {

sockaddr_un socketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address is zeroed above and at most sizeof sun_path - 1 bytes are copied, so sun_path
  // always ends in a NUL.
  std::memcpy(address.sun_path, path.c_str(), std::min(path.size(), sizeof address.sun_path - 1));
  return address;
}

Result<UniqueFd> connectSocket(const std::string& path, int* connectErrno) {
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.isValid()) return posixError("socket", errno);
  // Before the peer can write: every byte it sends then names its writer.
  QUORVEL_RETURN_IF_ERROR(passCredentials(fd.get()));
  const sockaddr_un address = socketAddress(path);
  int r;
  do {
    r = connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    // errno is saved at once, before later calls can overwrite it.
    const int err = errno;
    if (connectErrno != nullptr) *connectErrno = err;
    return posixError(fmt::format("connect \"{}\"", path), err);
  }
  // Reset on success so a caller reusing the same variable does not see an earlier failure's
  // errno.
  if (connectErrno != nullptr) *connectErrno = 0;
  return fd;
}

Status passCredentials(int fd) {
  const int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) return posixError("SO_PASSCRED", errno);
  return Status::ok();
}

Status removeStaleSocket(const std::string& path) {
  struct stat st {};
  // A path that is already gone counts as removed.
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Status::ok() : posixError(fmt::format("lstat \"{}\"", path), errno);
  if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
    return Status(StatusCode::permissionDenied, fmt::format("\"{}\" is not our socket", path));
  }
  // ENOENT here means the file vanished between lstat and unlink, which is the wanted end state.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return posixError(fmt::format("unlink \"{}\"", path), errno);
  return Status::ok();
}

}  // namespace quorvel::ipc
