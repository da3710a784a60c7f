/*
 * Streams audio through a voice-activity model in fixed windows and collects one probability per
 * window. feed gathers samples in pending_ and calls runWindow each time a full window is present;
 * finish zero-pads and runs a last partial window. runWindow places the tail of the previous input
 * in front as context, runs the session in place through the bindings, and carries the returned
 * state into the next window.
 */
#include "core/silero_vad_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/base/secure_wipe.h"

namespace quorvel {

EngineResult<std::unique_ptr<SileroVADStream>> SileroVADStream::create(const OnnxSession& session,
                                                                       const ModelConfig& config) {
  const std::int64_t window = config.vad.windowSamples;
  const std::int64_t context = config.vad.contextSamples;
  std::int64_t stateCount = 1;
  // The state's element count is the product of stateShape, so [2, 1, 128] gives 256 and an empty
  // shape gives 1.
  for (std::int64_t dim : config.vad.stateShape) stateCount *= dim;
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(TensorBuffer input, TensorBuffer::ofFloats(context + window, {1, context + window}));
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(TensorBuffer state, TensorBuffer::ofFloats(stateCount, config.vad.stateShape));
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(TensorBuffer stateNext, TensorBuffer::ofFloats(stateCount, config.vad.stateShape));
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(TensorBuffer output, TensorBuffer::ofFloats(1, {1, 1}));
  // "sr" is a scalar int64 (empty shape), set once to the configured sample rate.
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(TensorBuffer sampleRate, TensorBuffer::ofInt64(1, {}));
  sampleRate.int64s()[0] = config.sampleRate;
  return std::unique_ptr<SileroVADStream>(new SileroVADStream(session, window, context, std::move(input), std::move(state),
                                                              std::move(stateNext), std::move(output),
                                                              std::move(sampleRate)));
}

SileroVADStream::SileroVADStream(const OnnxSession& session, std::int64_t window, std::int64_t context,
                                 TensorBuffer input, TensorBuffer state, TensorBuffer stateNext, TensorBuffer output,
                                 TensorBuffer sampleRate)
    : session_(session),
      window_(static_cast<std::size_t>(window)),
      context_(static_cast<std::size_t>(context)),
      input_(std::move(input)),
      state_(std::move(state)),
      stateNext_(std::move(stateNext)),
      output_(std::move(output)),
      sampleRate_(std::move(sampleRate)),
      inputs_{{"input", &input_.value()}, {"state", &state_.value()}, {"sr", &sampleRate_.value()}},
      outputs_{{"output", &output_.value()}, {"stateN", &stateNext_.value()}},
      pending_(window_, 0.0f) {}

SileroVADStream::~SileroVADStream() {
  // Both buffers hold raw audio, so they are wiped before being freed.
  secureWipe(input_.bytes().data(), input_.bytes().size());
  secureWipe(pending_.data(), pending_.size() * sizeof(float));
}

EngineResult<void> SileroVADStream::feed(std::span<const float> samples) {
  samplesSeen_ += static_cast<std::int64_t>(samples.size());
  while (!samples.empty()) {
    // Only what fits in the current window is taken: with window 512 and 500 pending, feeding 100
    // samples runs one window using 12 of them and leaves 88 pending.
    const std::size_t taken = std::min(samples.size(), window_ - pendingCount_);
    std::copy_n(samples.begin(), taken, pending_.begin() + static_cast<std::ptrdiff_t>(pendingCount_));
    pendingCount_ += taken;
    samples = samples.subspan(taken);
    if (pendingCount_ == window_) QUORVEL_ENGINE_RETURN_IF_ERROR(runWindow());
  }
  return {};
}

EngineResult<void> SileroVADStream::finish() {
  if (pendingCount_ == 0) return {};
  // The remainder is zero-filled so that padding, not audio left over from an earlier window,
  // follows the real samples; with nothing pending, no window runs.
  std::fill(pending_.begin() + static_cast<std::ptrdiff_t>(pendingCount_), pending_.end(), 0.0f);
  pendingCount_ = window_;
  return runWindow();
}

EngineResult<void> SileroVADStream::runWindow() {
  const std::span<float> input = input_.floats().first(context_ + window_);
  // The new context is the end of the previous input; the first window sees zeros.
  std::memmove(input.data(), input.data() + window_, context_ * sizeof(float));
  std::copy(pending_.begin(), pending_.end(), input.begin() + static_cast<std::ptrdiff_t>(context_));
  pendingCount_ = 0;
  QUORVEL_ENGINE_RETURN_IF_ERROR(session_.run(inputs_, outputs_));
  // This run's output state becomes the next window's input state; it is copied only after a
  // successful run, so a failed run leaves state unchanged.
  std::memcpy(state_.bytes().data(), stateNext_.bytes().data(), state_.bytes().size());
  // One value per window, in the order the windows were fed.
  probabilities_.push_back(output_.floats()[0]);
  return {};
}

}  // namespace quorvel
