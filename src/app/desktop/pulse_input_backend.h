#pragma once

#include "app/audio/input_backend.h"

namespace quorvel {

class PulseConnection;

// Opens sources of the sound server as input units: each records 32-bit float mono at the
// source's own rate (the server only mixes channels down) and resamples to 16 kHz on the
// connection's thread. A stopped unit has no stream at the server. GUI thread.
class PulseInputBackend final : public InputBackend {
 public:
  // `connection` outlives this object and every unit it opens.
  explicit PulseInputBackend(PulseConnection& connection) : connection_(connection) {}

  std::unique_ptr<InputUnit> open(const AudioInputDevice& device, CaptureGate& gate, InputRelay::Lane lane,
                                  std::optional<AudioError>& error) override;

 private:
  PulseConnection& connection_;  // not owned
};

}  // namespace quorvel
