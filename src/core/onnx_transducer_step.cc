/*
 * Performs one greedy RNN-transducer step over a prediction session and a joint session. create
 * allocates every tensor once and the constructor binds them by name, so reset, predict,
 * jointArgmax and commit only move bytes and call run. The code relies on this order: reset before
 * the first predict, setEncoded before jointArgmax, predict before jointArgmax reads the
 * prediction, and commit only after a predict. predict writes the new state into hNext and cNext,
 * and only commit copies it into h and c, so a step that is not committed leaves the state as it
 * was.
 */
#include "core/onnx_transducer_step.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

// Held through a pointer, so the addresses the bindings store stay fixed as long as tensors_
// lives.
struct OnnxTransducerStep::Buffers {
  TensorBuffer label;        // int64 [1, 1]: the last emitted token
  TensorBuffer h;            // [layers, 1, hidden]
  TensorBuffer c;
  TensorBuffer hNext;
  TensorBuffer cNext;
  TensorBuffer predOut;      // [1, 1, hidden]
  TensorBuffer predAsJoint;  // the bytes of predOut as [1, hidden, 1]
  TensorBuffer frame;        // [1, dModel, 1]
  TensorBuffer logits;       // [1, 1, 1, classes]
};

EngineResult<std::unique_ptr<OnnxTransducerStep>> OnnxTransducerStep::create(const ModelConfig& config,
                                                                             const OnnxSession& decoder,
                                                                             const OnnxSession& joint) {
  const std::int64_t layers = config.decoder.predRnnLayers;
  const std::int64_t hidden = config.decoder.predHidden;
  const std::int64_t dModel = config.encoder.dModel;
  const std::int64_t classes = config.joint.numClasses;
  const std::vector<std::int64_t> stateShape{layers, 1, hidden};
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(TensorBuffer label, TensorBuffer::ofInt64(1, {1, 1}));
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(TensorBuffer h, TensorBuffer::ofFloats(layers * hidden, stateShape));
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(TensorBuffer c, TensorBuffer::ofFloats(layers * hidden, stateShape));
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(TensorBuffer hNext, TensorBuffer::ofFloats(layers * hidden, stateShape));
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(TensorBuffer cNext, TensorBuffer::ofFloats(layers * hidden, stateShape));
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(TensorBuffer predOut, TensorBuffer::ofFloats(hidden, {1, 1, hidden}));
  // predAsJoint shares predOut's bytes with shape [1, hidden, 1], which has the same element
  // count, so each new prediction reaches the joint without a copy.
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(TensorBuffer predAsJoint,
                                  TensorBuffer::viewing(predOut, {1, hidden, 1}, TensorElementType::float32));
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(TensorBuffer frame, TensorBuffer::ofFloats(dModel, {1, dModel, 1}));
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(TensorBuffer logits, TensorBuffer::ofFloats(classes, {1, 1, 1, classes}));
  auto tensors = std::make_unique<Buffers>(Buffers{std::move(label), std::move(h), std::move(c), std::move(hNext),
                                                   std::move(cNext), std::move(predOut), std::move(predAsJoint),
                                                   std::move(frame), std::move(logits)});
  return std::unique_ptr<OnnxTransducerStep>(new OnnxTransducerStep(config, decoder, joint, std::move(tensors)));
}

OnnxTransducerStep::OnnxTransducerStep(const ModelConfig& config, const OnnxSession& decoder,
                                       const OnnxSession& joint, std::unique_ptr<Buffers> tensors)
    : blankId_(config.blankId),
      decoder_(decoder),
      joint_(joint),
      dModel_(config.encoder.dModel),
      classes_(config.joint.numClasses),
      tensors_(std::move(tensors)),
      decoderInputs_{{"x", &tensors_->label.value()}, {"hi", &tensors_->h.value()}, {"ci", &tensors_->c.value()}},
      decoderOutputs_{{"dec", &tensors_->predOut.value()},
                      {"ho", &tensors_->hNext.value()},
                      {"co", &tensors_->cNext.value()}},
      jointInputs_{{"enc", &tensors_->frame.value()}, {"dec", &tensors_->predAsJoint.value()}},
      jointOutputs_{{"joint", &tensors_->logits.value()}} {}

OnnxTransducerStep::~OnnxTransducerStep() = default;

// The starting label is the blank id and both recurrent states are zero; hNext and cNext are left
// alone because the next predict overwrites them.
EngineResult<void> OnnxTransducerStep::reset() {
  tensors_->label.int64s()[0] = blankId_;
  std::ranges::fill(tensors_->h.floats(), 0.0f);
  std::ranges::fill(tensors_->c.floats(), 0.0f);
  return {};
}

EngineResult<void> OnnxTransducerStep::predict() { return decoder_.run(decoderInputs_, decoderOutputs_); }

EngineResult<std::int64_t> OnnxTransducerStep::jointArgmax(std::int64_t frame) {
  // Frame t starts at t × dModel: with dModel 512, frame 3 copies floats 1536 to 2047. The span
  // passed to setEncoded must hold at least (frame + 1) × dModel floats.
  const auto from = encoded_.subspan(static_cast<std::size_t>(frame * dModel_), static_cast<std::size_t>(dModel_));
  std::ranges::copy(from, tensors_->frame.floats().begin());
  QUORVEL_ENGINE_RETURN_IF_ERROR(joint_.run(jointInputs_, jointOutputs_));
  const auto logits = tensors_->logits.floats().first(static_cast<std::size_t>(classes_));
  // A plain scan from index 0 over exactly classes logits, so [0.1, 0.7, 0.7] gives 1.
  std::int64_t best = 0;
  for (std::size_t k = 1; k < logits.size(); ++k) {
    if (logits[k] > logits[static_cast<std::size_t>(best)]) best = static_cast<std::int64_t>(k);  // ties: lowest
  }
  return best;
}

// Makes token the next predict's input and adopts the state the last predict produced; called
// without a predict since the previous commit, it would copy the same hNext and cNext again.
void OnnxTransducerStep::commit(std::int64_t token) {
  tensors_->label.int64s()[0] = token;
  std::ranges::copy(tensors_->hNext.floats(), tensors_->h.floats().begin());
  std::ranges::copy(tensors_->cNext.floats(), tensors_->c.floats().begin());
}

}  // namespace quorvel
