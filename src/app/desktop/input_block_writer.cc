/*
 * Resamples each captured block to 16 kHz in a scratch buffer sized once at construction. Each
 * resampled piece goes to the relay lane with the gate's limit and generation, and the scratch is
 * wiped after each piece and on destruction.
 */
#include "app/desktop/input_block_writer.h"

#include <algorithm>
#include <cmath>

#include "app/audio/capture_gate.h"
#include "platform/base/secure_wipe.h"

namespace quorvel {

namespace {
constexpr double kTargetRate = 16000;
// Highest device rate accepted; libpulse's own limit.
constexpr double kHighestRate = 384000;
}  // namespace

std::unique_ptr<InputBlockWriter> InputBlockWriter::create(double deviceRate, CaptureGate& gate, InputRelay::Lane lane) {
  // The negated test also turns away NaN, so zero, negative, NaN and rates above the limit all
  // give no writer.
  if (!(deviceRate > 0) || deviceRate > kHighestRate) return nullptr;
  std::unique_ptr<Resampler> resampler = Resampler::create(deviceRate, kTargetRate);
  if (!resampler) return nullptr;
  return std::unique_ptr<InputBlockWriter>(new InputBlockWriter(std::move(resampler), gate, lane));
}

InputBlockWriter::InputBlockWriter(std::unique_ptr<Resampler> resampler, CaptureGate& gate, InputRelay::Lane lane)
    : resampler_(std::move(resampler)),
      gate_(gate),
      lane_(lane),
      scratchSize_(static_cast<std::size_t>(std::ceil(kPieceFrames * resampler_->ratio())) + 64),
      scratch_(std::make_unique<float[]>(scratchSize_)) {}

InputBlockWriter::~InputBlockWriter() { secureWipe(scratch_.get(), scratchSize_ * sizeof(float)); }

void InputBlockWriter::write(std::span<const float> block) {
  // Read once per block, so the open flag, the limit and the generation used below all come from
  // the same snapshot.
  const CaptureGate::Snapshot gate = gate_.snapshot();
  if (!gate.open) return;
  if (gate.generation != generation_) {
    // A new generation drops the resampler's held history, so a fresh capture does not begin with
    // samples from the last one.
    resampler_->reset();
    generation_ = gate.generation;
  }
  const std::span<float> scratch(scratch_.get(), scratchSize_);
  while (true) {
    // At most kPieceFrames input frames go in per round, so the output fits the scratch. An empty
    // block still gets one pass, which can drain held output.
    const std::span<const float> piece = block.first(std::min(block.size(), kPieceFrames));
    const Resampler::Progress progress = resampler_->process(piece, scratch);
    lane_.append(scratch.first(progress.produced), gate.limit, gate.generation);
    secureWipe(scratch.data(), progress.produced * sizeof(float));
    // The resampler may take less than the whole piece; frames it did not consume are offered
    // again in the next round.
    block = block.subspan(progress.consumed);
    // Done once the input is used up and the resampler had no more than the scratch held.
    if (block.empty() && progress.produced < scratch.size()) break;
    // Neither input consumed nor output produced: stop rather than loop forever.
    if (progress.consumed == 0 && progress.produced == 0) break;
  }
}

}  // namespace quorvel
