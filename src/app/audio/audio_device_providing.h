#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/audio/audio_input_device.h"

namespace quorvel {

// What the system says about its inputs. GUI thread.
class AudioDeviceProviding {
 public:
  virtual ~AudioDeviceProviding() = default;
  // Every input usable for recording, in the system's order; empty when it cannot be read.
  virtual std::vector<AudioInputDevice> inputDevices() = 0;
  // The system's default input, or none.
  virtual std::optional<std::uint32_t> defaultInputDevice() = 0;
  // False where the system does not report a lid.
  virtual bool isLidClosed() = 0;
};

}  // namespace quorvel
