/*
 * Turns one window of float audio into tokens placed at absolute sample positions. run times three
 * stages in order. logMel sends a wiped copy of the samples through the features session and
 * checks the [1, nMels, frames] result. encode runs the encoder and transposes its channel-major
 * output into a frame-major vector. The greedy transducer then decodes those frames through the
 * kept step, which holds the vector only while run is in scope. Every runtime output is checked
 * for element type and shape before its data is read.
 */
#include "core/window_decoder.h"

#include <algorithm>

#include "core/greedy_transducer.h"
#include "core/ort_environment.h"
#include "core/tensors.h"
#include "platform/base/secure_wipe.h"
#include "platform/dispatch/clocks.h"

namespace quorvel {
namespace {

// Formats a shape for error messages: {1, 4, 7} becomes "[1, 4, 7]", and an empty shape gives
// "[]".
std::string shapeText(const std::vector<std::int64_t>& shape) {
  std::string out = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(shape[i]);
  }
  return out + "]";
}

// The runtime-owned data of an output, valid while `value` lives.
template <typename T>
EngineResult<const T*> dataOf(const TensorValue& value) {
  void* data = nullptr;
  // An empty error text means the runtime call succeeded and `data` was filled.
  const std::string error = takeOrtError(ortApi().GetTensorMutableData(ortValueOf(value), &data));
  if (!error.empty()) return EngineError::onnxRuntime("read: " + error);
  return static_cast<const T*>(data);
}

}  // namespace

EngineResult<std::unique_ptr<WindowDecoder>> WindowDecoder::create(const ModelConfig& config,
                                                                   const OnnxSession& features,
                                                                   const OnnxSession& encoder,
                                                                   const OnnxSession& decoder,
                                                                   const OnnxSession& joint) {
  // The step is built once and reused for every window. The one-element int64 length tensor is
  // also made here, so encode only overwrites its value.
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(auto step, OnnxTransducerStep::create(config, decoder, joint));
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(TensorBuffer length, TensorBuffer::ofInt64(1, {1}));
  return std::unique_ptr<WindowDecoder>(
      new WindowDecoder(config, features, encoder, std::move(step), std::move(length)));
}

WindowDecoder::WindowDecoder(const ModelConfig& config, const OnnxSession& features, const OnnxSession& encoder,
                             std::unique_ptr<OnnxTransducerStep> step, TensorBuffer length)
    : config_(config), features_(features), encoder_(encoder), step_(std::move(step)), length_(std::move(length)) {}

EngineResult<PieceResult> WindowDecoder::run(const PieceJob& job, std::span<const float> window) {
  PieceResult out;
  const std::int64_t featureFrames = config_.featureFrames(static_cast<std::int64_t>(window.size()));
  // A window too short for one feature frame returns an empty piece with zero timings, and no
  // model runs.
  if (featureFrames < 1) return out;
  const std::uint64_t t0 = uptimeNanoseconds();
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(const TensorValue features, logMel(window, featureFrames));
  out.timings.featuresMs = uptimeMillisecondsSince(t0);

  const std::uint64_t t1 = uptimeNanoseconds();
  std::vector<float> encoded;
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(const std::int64_t frames, encode(features, featureFrames, encoded));
  out.timings.encoderMs = uptimeMillisecondsSince(t1);

  const std::uint64_t t2 = uptimeNanoseconds();
  // The step reads encoder frames from this vector while decoding. The guard below clears it on
  // every exit from run, error returns included.
  step_->setEncoded(encoded);
  // The frames live for this window only.
  const struct Forget {
    OnnxTransducerStep& step;
    ~Forget() { step.setEncoded({}); }
  } forget{*step_};
  // `frames` may be fewer than the encoder produced, because encode trims to the valid length the
  // encoder reported.
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(GreedyTransducer::Result decoded,
                                  GreedyTransducer::decode(frames, config_.maxSymbolsPerStep, *step_));
  out.timings.decodeMs = uptimeMillisecondsSince(t2);

  // One encoder frame spans hopLength samples times the subsampling factor. For example, hop 160
  // and factor 4 give 640, so a token on frame 3 of a window starting at 16000 lands at 16000 +
  // 1920 + 320 = 18240.
  const std::int64_t hop = config_.preprocessor.hopLength * config_.encoder.subsamplingFactor;
  out.piece.tokens = std::move(decoded.tokens);
  out.piece.positions.reserve(decoded.frames.size());
  for (const std::int64_t frame : decoded.frames) {
    out.piece.positions.push_back(job.window.lowerBound + hop * frame + hop / 2);
  }
  return out;
}

EngineResult<TensorValue> WindowDecoder::logMel(std::span<const float> samples, std::int64_t frames) {
  const auto n = static_cast<std::int64_t>(samples.size());
  // The features session takes a float tensor [1, n], so the samples are copied into a buffer of
  // that shape.
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(const TensorBuffer input, TensorBuffer::ofFloats(n, {1, n}));
  std::ranges::copy(samples, input.floats().begin());
  // The copy holds audio: wiped on every path from here.
  struct Wipe {
    std::span<float> used;
    ~Wipe() { secureWipe(used.data(), used.size_bytes()); }
  } wipe{input.floats()};

  QUORVEL_ENGINE_ASSIGN_OR_RETURN(std::vector<TensorValue> outputs,
                                  features_.run(TensorBinding{{"wav", &input.value()}}, featuresOutputs_));
  // Only one output was requested. Its type is checked before its shape, so a wrong type is
  // reported as a type error.
  const TensorValue& features = outputs.at(0);
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(const TensorElementType type, Tensors::elementTypeOf(features));
  if (type != TensorElementType::float32) return EngineError::unexpectedOutput("features");
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(const std::vector<std::int64_t> shape, Tensors::shapeOf(features));
  const std::int64_t nMels = config_.preprocessor.nMels;
  const std::vector<std::int64_t> expected{1, nMels, frames};
  // The frame count must equal what config_ predicted from the sample count, because run passes
  // that prediction to the encoder as its length.
  if (shape != expected) {
    return EngineError::unexpectedOutput("features shape " + shapeText(shape) + ", expected " + shapeText(expected));
  }
  return std::move(outputs.at(0));
}

EngineResult<std::int64_t> WindowDecoder::encode(const TensorValue& features, std::int64_t featureFrames,
                                                 std::vector<float>& encoded) {
  const std::int64_t dModel = config_.encoder.dModel;
  // length_ persists across windows, so its single element is overwritten here before every
  // encoder run.
  length_.int64s()[0] = featureFrames;
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(
      const std::vector<TensorValue> outputs,
      encoder_.run(TensorBinding{{"audio_signal", &features}, {"length", &length_.value()}}, encoderOutputs_));
  const TensorValue& output = outputs.at(0);
  const TensorValue& encodedLength = outputs.at(1);
  // The types are checked before any data is read, so an int32 length is never read as int64.
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(const TensorElementType encodedType, Tensors::elementTypeOf(output));
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(const TensorElementType lengthType, Tensors::elementTypeOf(encodedLength));
  if (encodedType != TensorElementType::float32 || lengthType != TensorElementType::int64) {
    return EngineError::unexpectedOutput("encoder");
  }
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(const std::vector<std::int64_t> shape, Tensors::shapeOf(output));
  // The encoder output must be [1, dModel, time]. time is the third dimension and may exceed the
  // valid length.
  if (shape.size() != 3 || shape[0] != 1 || shape[1] != dModel) {
    return EngineError::unexpectedOutput("encoded shape " + shapeText(shape));
  }
  const std::int64_t available = shape[2];
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(const std::vector<std::int64_t> lengthShape, Tensors::shapeOf(encodedLength));
  std::int64_t valid = available;
  // A length tensor with any zero dimension has no data to read, so every available frame counts
  // as valid. Otherwise its first element gives the count.
  if (std::ranges::none_of(lengthShape, [](std::int64_t d) { return d == 0; })) {
    QUORVEL_ENGINE_ASSIGN_OR_RETURN(const std::int64_t* lengthData, dataOf<std::int64_t>(encodedLength));
    valid = lengthData[0];
  }
  // Clamping into [0, available] keeps a negative or oversized reported length from reading past
  // the output.
  const std::int64_t frames = std::clamp<std::int64_t>(valid, 0, available);

  QUORVEL_ENGINE_ASSIGN_OR_RETURN(const float* data, dataOf<float>(output));
  encoded.resize(static_cast<std::size_t>(frames * dModel));
  for (std::int64_t t = 0; t < frames; ++t) {
    for (std::int64_t d = 0; d < dModel; ++d) {
      // Transposes channel-major into frame-major: element (d, t) moves from d * available + t to
      // t * dModel + d. With available 10 and dModel 4, (2, 3) moves from 23 to 14.
      encoded[static_cast<std::size_t>(t * dModel + d)] = data[d * available + t];
    }
  }
  return frames;
}

}  // namespace quorvel
