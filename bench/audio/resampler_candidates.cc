/*
 * Puts the soxr and speex resamplers behind ResamplerCandidate and adds the tone and scoring
 * helpers used to compare them. Each process call grows `output` by the input length times the
 * rate ratio plus 64 spare slots, lets the library write into that tail, then shrinks back to what
 * it made, so successive blocks append in order. makeResamplerCandidate maps a name to a soxr
 * quality recipe or a speex quality number. sineToNoiseDb and levelDb score the result, both
 * ignoring the first 0.1 s.
 */
#include "bench/audio/resampler_candidates.h"

#include <soxr.h>
#include <speex/speex_resampler.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace quorvel::bench {
namespace {

class Soxr final : public ResamplerCandidate {
 public:
  Soxr(unsigned long recipe, double inputRate, double outputRate) : ratio_(outputRate / inputRate) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(recipe, 0);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, nullptr);
    if (error != nullptr) throw std::runtime_error(error);
  }
  ~Soxr() override { soxr_delete(soxr_); }
  void process(std::span<const float> input, std::vector<float>& output) override {
    const std::size_t at = output.size();
    // At 48 kHz to 16 kHz a 960-frame block has ratio 1/3, so ceil(320) + 64 gives 384 slots; the
    // resize after the call trims the unused ones.
    output.resize(at + static_cast<std::size_t>(std::ceil(input.size() * ratio_)) + 64);
    std::size_t used = 0, made = 0;
    soxr_process(soxr_, input.data(), input.size(), &used, output.data() + at, output.size() - at, &made);
    // `made` is what soxr actually wrote, which can be fewer than 320 while its filter still holds
    // input.
    output.resize(at + made);
  }

 private:
  double ratio_;
  soxr_t soxr_ = nullptr;
};

class Speex final : public ResamplerCandidate {
 public:
  Speex(int quality, double inputRate, double outputRate) : ratio_(outputRate / inputRate) {
    int error = 0;
    speex_ = speex_resampler_init(1, static_cast<spx_uint32_t>(inputRate), static_cast<spx_uint32_t>(outputRate),
                                  quality, &error);
    if (speex_ == nullptr) throw std::runtime_error(speex_resampler_strerror(error));
  }
  ~Speex() override { speex_resampler_destroy(speex_); }
  void process(std::span<const float> input, std::vector<float>& output) override {
    const std::size_t at = output.size();
    output.resize(at + static_cast<std::size_t>(std::ceil(input.size() * ratio_)) + 64);
    spx_uint32_t inLength = static_cast<spx_uint32_t>(input.size());
    spx_uint32_t outLength = static_cast<spx_uint32_t>(output.size() - at);
    // Both lengths are in-out: on return `outLength` holds the samples written, used by the trim
    // below.
    speex_resampler_process_float(speex_, 0, input.data(), &inLength, output.data() + at, &outLength);
    output.resize(at + outLength);
  }

 private:
  double ratio_;
  SpeexResamplerState* speex_ = nullptr;
};

}  // namespace

std::vector<std::string> resamplerCandidateNames() {
  return {"soxr-LQ", "soxr-MQ", "soxr-HQ", "soxr-VHQ", "speex-3", "speex-5", "speex-7", "speex-10"};
}

std::unique_ptr<ResamplerCandidate> makeResamplerCandidate(const std::string& name, double inputRate,
                                                           double outputRate) {
  if (name == "soxr-LQ") return std::make_unique<Soxr>(SOXR_LQ, inputRate, outputRate);
  if (name == "soxr-MQ") return std::make_unique<Soxr>(SOXR_MQ, inputRate, outputRate);
  if (name == "soxr-HQ") return std::make_unique<Soxr>(SOXR_HQ, inputRate, outputRate);
  if (name == "soxr-VHQ") return std::make_unique<Soxr>(SOXR_VHQ, inputRate, outputRate);
  // The text after "speex-" is the quality, so "speex-10" gives 10; a non-numeric suffix makes
  // std::stoi throw.
  if (name.starts_with("speex-")) return std::make_unique<Speex>(std::stoi(name.substr(6)), inputRate, outputRate);
  throw std::invalid_argument("unknown resampler " + name);
}

std::vector<float> sine(double frequency, double rate, double seconds, double amplitude) {
  // The length is truncated, so 48000 Hz for 10 s gives 480000 samples.
  std::vector<float> out(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
  return out;
}

double sineToNoiseDb(std::span<const float> output, double frequency, double rate) {
  const std::size_t skip = static_cast<std::size_t>(rate * 0.1);
  // At 16 kHz the skip is 1600 samples, so an output of 1616 or fewer scores 0 rather than a
  // figure.
  if (output.size() <= skip + 16) return 0;
  const std::span<const float> tail = output.subspan(skip);
  // Least squares fit of a·sin + b·cos (the phase absorbs the filter's delay).
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const double w = 2 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
    const double s = std::sin(w), c = std::cos(w);
    ss += s * s, cc += c * c, sc += s * c, ys += tail[i] * s, yc += tail[i] * c;
  }
  const double det = ss * cc - sc * sc;
  // Cramer's rule on the 2×2 normal equations of the sin/cos fit gives amplitudes a and b.
  const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const double w = 2 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
    const double fit = a * std::sin(w) + b * std::cos(w);
    signal += fit * fit;
    noise += (tail[i] - fit) * (tail[i] - fit);
  }
  // Fitted power over residual power; the 1e-30 floor keeps the logarithm finite when the fit is
  // exact.
  return 10 * std::log10(signal / std::max(noise, 1e-30));
}

double levelDb(std::span<const float> output, double rate, double referenceRms) {
  const std::size_t skip = static_cast<std::size_t>(rate * 0.1);
  // Too short an output reads as silence, -300 dB.
  if (output.size() <= skip) return -300;
  double sum = 0;
  for (std::size_t i = skip; i < output.size(); ++i) sum += static_cast<double>(output[i]) * output[i];
  const double rms = std::sqrt(sum / static_cast<double>(output.size() - skip));
  // With the bench's 0.5-peak sine as reference (RMS about 0.354), an unchanged tone reads 0 dB
  // and pure silence hits the 1e-15 floor, about -291 dB.
  return 20 * std::log10(std::max(rms, 1e-15) / referenceRms);
}

}  // namespace quorvel::bench
