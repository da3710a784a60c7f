#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/decoded_piece.h"
#include "core/engine_result.h"
#include "core/model_config.h"
#include "core/onnx_session.h"
#include "core/onnx_transducer_step.h"
#include "core/piece_decoder.h"
#include "core/tensor_buffer.h"

namespace quorvel {

// Decodes windows one after another: features, encoder, then greedy transducer decoding. The
// transducer step is kept from window to window; the window-sized buffers live for one window
// only, as a stream's decoder waits many seconds between its chunks. The features input is
// wiped after every window. Used by one thread at a time; config and sessions are not owned and
// must outlive it (they belong to the Transcriber).
class WindowDecoder final : public PieceDecoder {
 public:
  static EngineResult<std::unique_ptr<WindowDecoder>> create(const ModelConfig& config, const OnnxSession& features,
                                                             const OnnxSession& encoder, const OnnxSession& decoder,
                                                             const OnnxSession& joint);
  WindowDecoder(const WindowDecoder&) = delete;
  WindowDecoder& operator=(const WindowDecoder&) = delete;

  // Tokens at the middle of their encoder frame, in absolute sample positions.
  EngineResult<PieceResult> run(const PieceJob& job, std::span<const float> window) override;

 private:
  WindowDecoder(const ModelConfig& config, const OnnxSession& features, const OnnxSession& encoder,
                std::unique_ptr<OnnxTransducerStep> step, TensorBuffer length);

  // Log-mel features of `samples`, float [1, nMels, frames] as the runtime gave them.
  EngineResult<TensorValue> logMel(std::span<const float> samples, std::int64_t frames);
  // Encodes `frames` feature frames into `encoded`, frame-major; returns the valid frames.
  EngineResult<std::int64_t> encode(const TensorValue& features, std::int64_t frames, std::vector<float>& encoded);

  const ModelConfig& config_;
  const OnnxSession& features_;
  const OnnxSession& encoder_;
  std::unique_ptr<OnnxTransducerStep> step_;
  TensorBuffer length_;  // int64 [1]
  const std::array<std::string, 1> featuresOutputs_{"features"};
  const std::array<std::string, 2> encoderOutputs_{"encoded", "encoded_len"};
};

}  // namespace quorvel
