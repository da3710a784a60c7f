#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/engine_result.h"
#include "core/model_config.h"
#include "core/onnx_session.h"
#include "core/tensor_binding.h"
#include "core/tensor_buffer.h"

namespace quorvel {

// One pass of voice activity over one stream of samples: runs the voice-activity model on
// every full window, with the end of the previous input as context and the model's state
// carried from window to window, and keeps one speech probability per window. Allocates its
// tensors once. Belongs to one thread at a time; the session is shared.
class SileroVADStream {
 public:
  // `session` ("silero_vad.onnx") is not owned and must outlive the stream.
  static EngineResult<std::unique_ptr<SileroVADStream>> create(const OnnxSession& session, const ModelConfig& config);

  SileroVADStream(const SileroVADStream&) = delete;
  SileroVADStream& operator=(const SileroVADStream&) = delete;
  // Wipes the last input (window and context) and the pending samples.
  ~SileroVADStream();

  // Runs the model for every window that becomes full. A failed run ends the call: that
  // window's samples and the rest of `samples` are dropped, the state and the probabilities
  // stay as they were.
  EngineResult<void> feed(std::span<const float> samples);
  // Runs the last, partly filled window padded with zeros; nothing when none is pending.
  EngineResult<void> finish();

  // Window k covers samples [k × window, (k + 1) × window).
  const std::vector<float>& probabilities() const { return probabilities_; }
  std::int64_t samplesSeen() const { return samplesSeen_; }

 private:
  SileroVADStream(const OnnxSession& session, std::int64_t window, std::int64_t context, TensorBuffer input,
                  TensorBuffer state, TensorBuffer stateNext, TensorBuffer output, TensorBuffer sampleRate);
  EngineResult<void> runWindow();

  const OnnxSession& session_;
  const std::size_t window_;
  const std::size_t context_;
  TensorBuffer input_;       // [1, context + window]
  TensorBuffer state_;       // the model's recurrent state
  TensorBuffer stateNext_;   // written by the model, then copied into state_
  TensorBuffer output_;      // [1, 1]
  TensorBuffer sampleRate_;  // int64 scalar
  TensorBinding inputs_;
  TensorBinding outputs_;
  std::vector<float> pending_;  // the window being filled
  std::size_t pendingCount_ = 0;
  std::vector<float> probabilities_;
  std::int64_t samplesSeen_ = 0;
};

}  // namespace quorvel
