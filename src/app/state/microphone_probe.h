#pragma once

#include <functional>

#include "app/state/permissions.h"

namespace quorvel {

// The desktop's answer to whether we may record. GUI thread only.
class MicrophoneProbe {
 public:
  using Answer = std::function<void(Permissions::Microphone)>;

  virtual ~MicrophoneProbe() = default;

  // What is known now, without asking the system.
  virtual Permissions::Microphone known() = 0;
  // Asks the system and returns at once; `answered` runs later on the GUI thread, exactly once
  // while the probe lives, never inside this call.
  virtual void ask(Answer answered) = 0;
};

}  // namespace quorvel
