#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "app/audio/input_relay.h"
#include "platform/audio/resampler.h"

namespace quorvel {

class CaptureGate;

// The audio thread's work for one block from the device: nothing while the gate is closed;
// otherwise resampled to 16 kHz in bounded pieces, each handed to the relay and then wiped
// from the scratch. A new capture generation starts the resampler afresh. Allocates nothing
// per block. Audio thread only (after construction).
class InputBlockWriter {
 public:
  static constexpr std::size_t kPieceFrames = 1024;

  // None when `deviceRate` cannot be resampled.
  static std::unique_ptr<InputBlockWriter> create(double deviceRate, CaptureGate& gate, InputRelay::Lane lane);
  ~InputBlockWriter();

  void write(std::span<const float> block);

 private:
  InputBlockWriter(std::unique_ptr<Resampler> resampler, CaptureGate& gate, InputRelay::Lane lane);

  std::unique_ptr<Resampler> resampler_;
  CaptureGate& gate_;      // not owned
  const InputRelay::Lane lane_;
  std::size_t scratchSize_;
  std::unique_ptr<float[]> scratch_;
  std::int64_t generation_ = -1;
};

}  // namespace quorvel
