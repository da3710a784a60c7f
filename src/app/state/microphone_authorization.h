#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "app/state/permissions.h"
#include "app/support/scheduler.h"

namespace quorvel {

// The microphone answer, cached so that readers on the GUI thread never wait for the sound
// server: each read returns the last answer and starts a fresh probe on a thread of its own
// (one at a time); an answer that differs replaces the cache on the GUI thread and calls the
// change handler. GUI thread only.
class MicrophoneAuthorization : public std::enable_shared_from_this<MicrophoneAuthorization> {
 public:
  using Probe = std::function<Permissions::Microphone()>;  // runs off the GUI thread

  // Probes once, synchronously, for the first answer. `scheduler` must outlive the object.
  static std::shared_ptr<MicrophoneAuthorization> create(Scheduler& scheduler, Probe probe);
  ~MicrophoneAuthorization();
  MicrophoneAuthorization(const MicrophoneAuthorization&) = delete;
  MicrophoneAuthorization& operator=(const MicrophoneAuthorization&) = delete;

  Permissions::Microphone current();
  void setOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }

 private:
  MicrophoneAuthorization(Scheduler& scheduler, Probe probe);
  void answered(Permissions::Microphone value);

  Scheduler& scheduler_;
  const Probe probe_;
  Permissions::Microphone cached_ = Permissions::Microphone::unknown;
  bool probing_ = false;
  std::thread worker_;
  std::function<void()> onChange_;
};

}  // namespace quorvel
