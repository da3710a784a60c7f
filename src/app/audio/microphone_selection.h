#pragma once

#include <optional>
#include <string_view>

#include "app/audio/audio_input_device.h"
#include "shared/quorvel_config.h"

namespace quorvel {

// The input device chosen for the user's setting, and why the built-in one is not used.
struct MicrophoneSelection {
  enum class Fallback {
    noBuiltIn,  // the computer has no usable built-in input
    lidClosed,  // the built-in microphone is off because the lid is closed
  };

  std::optional<AudioInputDevice> device;  // none: nothing to record from
  QuorvelConfig::Microphone setting = QuorvelConfig::Microphone::builtIn;
  std::optional<Fallback> fallback;  // only with setting builtIn
  bool builtInAvailable = false;
  bool lidClosed = false;

  friend bool operator==(const MicrophoneSelection&, const MicrophoneSelection&) = default;

  // "noBuiltIn" or "lidClosed".
  static std::string_view caseName(Fallback fallback);
};

}  // namespace quorvel
