#pragma once

#include <sys/un.h>

#include <string>

#include "platform/base/result.h"
#include "platform/base/unique_fd.h"

namespace quorvel::ipc {

// A filled sockaddr_un for `path`, which socketPathForService has checked to fit.
sockaddr_un socketAddress(const std::string& path);

// A new blocking stream socket connected to `path`, passing credentials; the errno of a failed connect is kept in
// the Status (ENOENT and ECONNREFUSED mean nothing listens there).
Result<UniqueFd> connectSocket(const std::string& path, int* connectErrno = nullptr);

// Turns on SO_PASSCRED: the kernel then attaches the writer's credentials to every read from
// `fd`, and to every write on it, so that each read names the process that wrote its bytes.
Status passCredentials(int fd);

// Removes the socket file at `path` when it is ours and nothing serves it any more; anything
// else there (another user's socket, a file, a link) is an error and stays.
Status removeStaleSocket(const std::string& path);

}  // namespace quorvel::ipc
