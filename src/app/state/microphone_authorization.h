#pragma once

#include <functional>
#include <memory>

#include "app/state/microphone_probe.h"
#include "app/state/permissions.h"

namespace quorvel {

// The microphone answer, cached so that readers on the GUI thread never wait for the sound
// server: it starts from what the probe knows, and each read returns the last answer and asks
// afresh (one question at a time); an answer that differs replaces the cache and calls the
// change handler. GUI thread only.
class MicrophoneAuthorization : public std::enable_shared_from_this<MicrophoneAuthorization> {
 public:
  // `probe` must outlive the object.
  static std::shared_ptr<MicrophoneAuthorization> create(MicrophoneProbe& probe);
  MicrophoneAuthorization(const MicrophoneAuthorization&) = delete;
  MicrophoneAuthorization& operator=(const MicrophoneAuthorization&) = delete;

  Permissions::Microphone current();
  void setOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }

 private:
  explicit MicrophoneAuthorization(MicrophoneProbe& probe);
  void answered(Permissions::Microphone value);

  MicrophoneProbe& probe_;
  Permissions::Microphone cached_;
  bool asking_ = false;
  std::function<void()> onChange_;
};

}  // namespace quorvel
