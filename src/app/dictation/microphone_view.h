#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shared/quorvel_config.h"

namespace quorvel {

// What the no-speech handling needs of the microphone selection a capture used; its owner
// fills it from that selection, field for field.
struct MicrophoneView {
  struct Device {
    std::uint32_t id;
    std::string name;  // UTF-8
    bool isBuiltIn;
  };
  std::optional<Device> device = std::nullopt;  // none: nothing was recorded from
  QuorvelConfig::Microphone setting = QuorvelConfig::Microphone::builtIn;
  bool builtInAvailable = false;
};

// Which microphone a streak of empty dictations belongs to.
struct MicrophoneKey {
  std::optional<std::uint32_t> device;
  std::optional<QuorvelConfig::Microphone> setting;

  // Both none without a selection.
  static MicrophoneKey of(const std::optional<MicrophoneView>& microphone) {
    if (!microphone) return {};
    return {microphone->device ? std::optional(microphone->device->id) : std::nullopt, microphone->setting};
  }
  friend bool operator==(const MicrophoneKey&, const MicrophoneKey&) = default;
};

}  // namespace quorvel
