#pragma once

#include <memory>
#include <optional>

#include "app/audio/audio_error.h"
#include "app/audio/audio_input_device.h"
#include "app/audio/input_relay.h"
#include "app/audio/input_unit.h"

namespace quorvel {

class CaptureGate;

// Opens input devices. GUI thread.
class InputBackend {
 public:
  virtual ~InputBackend() = default;
  // A unit for `device` that writes into `lane` under `gate` (both outlive it), not started;
  // none with `error` set when the device cannot be opened.
  virtual std::unique_ptr<InputUnit> open(const AudioInputDevice& device, CaptureGate& gate, InputRelay::Lane lane,
                                          std::optional<AudioError>& error) = 0;
};

}  // namespace quorvel
