#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/base/unique_fd.h"

namespace quorvel::codesign {

// The process at the other end of a connected Unix socket, as the kernel recorded it when the
// socket was connected, read through /proc. A pid may be reused once its process ends: callers
// compare `startTime()` before and after the reads that must concern one process.
class PeerProcess {
 public:
  // SO_PEERCRED of `socketFd`.
  static Result<PeerProcess> ofSocket(int socketFd);

  pid_t pid() const { return pid_; }
  uid_t uid() const { return uid_; }

  // Field 22 of /proc/<pid>/stat: clock ticks from boot to the process's start.
  Result<std::uint64_t> startTime() const;
  // Whether the process is gone, a zombie, or on its way out (PF_EXITING): what cannot be
  // read of it any more then says nothing about who it was.
  bool hasEnded() const;
  // /proc/<pid>/exe opened read-only: the inode that is running, even if its path changed.
  Result<UniqueFd> openExecutable() const;
  // Where /proc/<pid>/exe points; failedPrecondition for an executable deleted since it started.
  Result<std::filesystem::path> executablePath() const;
  // The environment the process started with ("NAME=value" entries).
  Result<std::vector<std::string>> environment() const;

 private:
  PeerProcess(pid_t pid, uid_t uid) : pid_(pid), uid_(uid) {}
  std::filesystem::path procPath(const char* entry) const;
  // Field `number` (3 or more) of /proc/<pid>/stat.
  Result<std::string> statField(int number) const;

  pid_t pid_;
  uid_t uid_;
};

}  // namespace quorvel::codesign
