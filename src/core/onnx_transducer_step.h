#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/engine_result.h"
#include "core/model_config.h"
#include "core/onnx_session.h"
#include "core/tensor_binding.h"
#include "core/tensor_buffer.h"
#include "core/transducer_step.h"

namespace quorvel {

// The transducer step over the prediction ("decoder.onnx") and joint ("joint.onnx") networks.
// Its tensors and name bindings are made once and reused by every step of every window: each
// run writes into them in place, and the joint reads the prediction through a reshaped view.
// Used by one thread at a time; the sessions are not owned and must outlive it.
class OnnxTransducerStep final : public TransducerStep {
 public:
  static EngineResult<std::unique_ptr<OnnxTransducerStep>> create(const ModelConfig& config,
                                                                  const OnnxSession& decoder,
                                                                  const OnnxSession& joint);
  ~OnnxTransducerStep() override;
  OnnxTransducerStep(const OnnxTransducerStep&) = delete;
  OnnxTransducerStep& operator=(const OnnxTransducerStep&) = delete;

  // The window's encoder output, frame-major (frame t at t × dModel); it must stay valid while
  // the window is decoded.
  void setEncoded(std::span<const float> encoded) { encoded_ = encoded; }

  std::int64_t blankId() const override { return blankId_; }
  EngineResult<void> reset() override;
  EngineResult<void> predict() override;
  EngineResult<std::int64_t> jointArgmax(std::int64_t frame) override;
  void commit(std::int64_t token) override;

 private:
  struct Buffers;
  OnnxTransducerStep(const ModelConfig& config, const OnnxSession& decoder, const OnnxSession& joint,
                     std::unique_ptr<Buffers> tensors);

  std::int64_t blankId_;
  const OnnxSession& decoder_;
  const OnnxSession& joint_;
  std::span<const float> encoded_;
  std::int64_t dModel_;
  std::int64_t classes_;
  std::unique_ptr<Buffers> tensors_;
  TensorBinding decoderInputs_;
  TensorBinding decoderOutputs_;
  TensorBinding jointInputs_;
  TensorBinding jointOutputs_;
};

}  // namespace quorvel
