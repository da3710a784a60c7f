/*
 * Wraps one libsoxr converter for 32-bit float mono at high quality. create rejects bad rates and
 * returns none rather than a Resampler without a converter; process and reset pass straight
 * through to it.
 */
#include "platform/audio/resampler.h"

#include <soxr.h>

namespace quorvel {

struct Resampler::Impl {
  soxr_t soxr = nullptr;
  ~Impl() { soxr_delete(soxr); }
};

std::unique_ptr<Resampler> Resampler::create(double inputRate, double outputRate) {
  // The negated tests also reject NaN, which compares false to everything.
  if (!(inputRate > 0) || !(outputRate > 0)) return nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t error = nullptr;
  auto impl = std::make_unique<Impl>();
  impl->soxr = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, nullptr);
  if (error != nullptr || impl->soxr == nullptr) return nullptr;
  // The ratio is output over input, so 48000 to 16000 gives one third.
  return std::unique_ptr<Resampler>(new Resampler(std::move(impl), outputRate / inputRate));
}

Resampler::Resampler(std::unique_ptr<Impl> impl, double ratio) : impl_(std::move(impl)), ratio_(ratio) {}
Resampler::~Resampler() = default;

Resampler::Progress Resampler::process(std::span<const float> input, std::span<float> output) {
  // A null input means "end of signal" to soxr; an empty one must not.
  static const float kNothing = 0;
  const float* in = input.empty() ? &kNothing : input.data();
  Progress progress;
  soxr_process(impl_->soxr, in, input.size(), &progress.consumed, output.data(), output.size(), &progress.produced);
  return progress;
}

// soxr_clear drops the filter history but keeps the rates and quality.
void Resampler::reset() { soxr_clear(impl_->soxr); }

}  // namespace quorvel
