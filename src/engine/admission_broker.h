#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/base/result.h"
#include "platform/base/status.h"
#include "platform/base/unique_fd.h"

namespace quorvel {

// Runs the admission of connecting clients in a small helper process that keeps a right the
// sandboxed engine gives up. Under Landlock a process may not inspect processes outside its
// domain, so the engine could no longer open a client's /proc/<pid>/exe; instead it hands each
// accepted socket (as a descriptor) to the broker, which was forked before the engine
// restricted itself, and waits for the verdict. The broker only reads: it opens no network
// socket and ends with the engine.
class AdmissionBroker {
 public:
  // The admission itself: the verdict on the process at the other end of a connected socket.
  using Check = std::function<Status(int peerSocketFd)>;

  // Forks the broker, which runs `check` for every socket it is sent. Call while the process has
  // a single thread, before the engine restricts itself.
  static Result<std::shared_ptr<AdmissionBroker>> start(Check check);

  AdmissionBroker(const AdmissionBroker&) = delete;
  AdmissionBroker& operator=(const AdmissionBroker&) = delete;
  // Closes the channel (the broker then exits) and reaps the broker.
  ~AdmissionBroker();

  // The broker's verdict on `peerSocketFd` (not owned). Refuses, with `unavailable`, when the
  // broker cannot be reached or does not answer within 10 s. Thread-safe; one check at a time.
  Status check(int peerSocketFd);

 private:
  AdmissionBroker(UniqueFd channel, pid_t pid) : channel_(std::move(channel)), pid_(pid) {}

  std::mutex mutex_;
  UniqueFd channel_;  // guarded by mutex_
  std::uint64_t serial_ = 0;  // guarded by mutex_; tells a late answer from the current one
  pid_t pid_;
};

}  // namespace quorvel
