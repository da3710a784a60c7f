#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/base/unique_fd.h"

namespace quorvel::codesign {

// The process at the other end of a connected Unix socket, as the kernel recorded it when the
// socket was connected, read through its /proc/<pid> folder, opened once: every read concerns
// the process that folder was opened for, and fails once that process is gone, even when its
// pid is reused. The pid may already have been reused when the folder was opened: callers
// compare `startTime()` before and after the reads that must concern one process.
//
// A process that made itself non-dumpable leaves its executable, maps and environment to root
// alone. A child that this process started can still be read when keep() was called for it
// before it did so: the descriptors opened then keep reading the live process. A parent that is
// non-dumpable hands its child such descriptors of its own (openOwnView, keepParent).
class PeerProcess {
 public:
  // A file mapped with execute permission, as /proc/<pid>/maps names it, or executable memory
  // with no file behind it (`anonymous`, its address range as `path`; the vDSO is not listed).
  struct MappedFile {
    std::string path;
    dev_t device;
    ino_t inode;
    bool deleted;  // unlinked since it was mapped (or a memfd)
    bool anonymous;
  };

  // What keep() holds of a child.
  struct Kept;

  // SO_PEERCRED of `socketFd`.
  static Result<PeerProcess> ofSocket(int socketFd);

  // Opens and keeps what is read of child `pid` later on: call once it has exec'd and while it
  // is still dumpable (it waits for that), until forget(). Thread-safe.
  static Status keep(pid_t pid);
  static void forget(pid_t pid);

  // This process's executable, maps and environ, opened by itself, in that order: what a child
  // it starts needs to check it (keepParent) once it is non-dumpable.
  static Result<std::vector<UniqueFd>> openOwnView();
  // In a child, with the descriptors its parent opened with openOwnView at `view`: keeps them for
  // the parent once maps and environ prove to be the parent's own /proc files (the very inodes
  // /proc/<parent pid> names), so a descriptor of any other process's does not pass. The
  // executable counts only if the maps show it mapped (see admitPeer). Closes `view` on failure.
  static Status keepParent(const std::vector<int>& view);
  // Every descriptor the kept views read through, ascending: a forked helper that closes the
  // others keeps these to go on checking.
  static std::vector<int> keptDescriptors();

  pid_t pid() const { return pid_; }
  // Whether this very process is a child that keep() was called for (and not yet forgotten).
  bool startedHere() const;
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
  // The environment the process started with ("NAME=value" entries): as kept when it was kept,
  // else as /proc reads it now (a process can write over its own).
  Result<std::vector<std::string>> environment() const;
  // Every file the process has mapped executable now, each once, and every anonymous executable
  // range, in address order.
  Result<std::vector<MappedFile>> executableMappings() const;
  // The pid of the process tracing it (TracerPid of /proc/<pid>/status); 0 when none.
  Result<pid_t> tracer() const;

 private:
  PeerProcess(pid_t pid, uid_t uid, UniqueFd folder) : pid_(pid), uid_(uid), folder_(std::move(folder)) {}
  // /proc/<pid>/`entry` opened read-only; invalid with errno set when it cannot be.
  UniqueFd openEntry(const char* entry) const;
  // /proc/<pid>/maps, through the kept descriptor when the process has become non-dumpable.
  Result<std::string> readMaps() const;
  std::string entryPath(const char* entry) const;
  Result<std::string> read(const char* entry, std::size_t maxBytes) const;
  // Field `number` (3 or more) of /proc/<pid>/stat.
  Result<std::string> statField(int number) const;

  pid_t pid_;
  uid_t uid_;
  UniqueFd folder_;  // /proc/<pid>
  std::shared_ptr<Kept> kept_;  // none unless keep() was called for this very process
};

}  // namespace quorvel::codesign
