#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "app/audio/microphone_selection.h"

namespace quorvel {

// Picks the input device for a setting. Pure.
class MicrophoneChoice {
 public:
  MicrophoneChoice() = delete;

  // builtIn prefers the computer's own input (its internal microphone first, then the system
  // default, then the lowest id), and falls back to the system default when there is none or
  // the lid shuts the internal microphone off; system takes the system default.
  static MicrophoneSelection select(QuorvelConfig::Microphone setting, std::span<const AudioInputDevice> inputs,
                                    std::optional<std::uint32_t> systemDefault, bool lidClosed);
};

}  // namespace quorvel
