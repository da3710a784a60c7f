#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/result.h"
#include "platform/base/status.h"
#include "platform/base/unique_fd.h"

namespace quorvel {

// Runs the admission of connecting clients in a small helper process that keeps a right the
// sandboxed engine gives up. Under Landlock a process may not inspect processes outside its
// domain, so the engine could no longer open a client's /proc/<pid>/exe; instead it hands each
// accepted socket (as a descriptor) to the broker, which was forked before the engine
// restricted itself, and waits for the verdict. The broker only reads: it opens no network
// socket and ends with the engine. It is a few processes, so that a slow check (a large or
// stalled executable) holds up no other.
class AdmissionBroker {
 public:
  // The admission itself: the verdict on the process at the other end of a connected socket.
  using Check = std::function<Status(int peerSocketFd)>;

  // Checks that may run at once, one per helper process.
  static constexpr std::size_t kHelpers = 4;

  // Forks the helpers, each of which runs `check` for every socket it is sent. Call while the
  // process has a single thread, before the engine restricts itself.
  static Result<std::shared_ptr<AdmissionBroker>> start(Check check, std::size_t helpers = kHelpers);

  AdmissionBroker(const AdmissionBroker&) = delete;
  AdmissionBroker& operator=(const AdmissionBroker&) = delete;
  // Closes the channel (the broker then exits) and reaps the broker.
  ~AdmissionBroker();

  // The verdict on `peerSocketFd` (not owned) of the first helper free. Refuses, with
  // `unavailable`, when no helper can be reached or it does not answer within 10 s. Thread-safe.
  Status check(int peerSocketFd);

 private:
  // While busy, the check that took it alone uses the channel and the serial.
  struct Helper {
    UniqueFd channel;
    pid_t pid = -1;
    std::uint64_t serial = 0;  // tells a late answer from the current one
    bool busy = false;         // guarded by mutex_
    bool ended = false;        // guarded by mutex_: the channel broke
  };

  AdmissionBroker() = default;
  static Status ask(Helper& helper, int peerSocketFd);

  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<Helper> helpers_;
};

}  // namespace quorvel
