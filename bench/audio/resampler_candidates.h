#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quorvel::bench {

// A resampler under test, fed block by block as the capture feeds it.
class ResamplerCandidate {
 public:
  virtual ~ResamplerCandidate() = default;
  // Appends the output for `input` to `output`.
  virtual void process(std::span<const float> input, std::vector<float>& output) = 0;
};

// "soxr-LQ", "soxr-MQ", "soxr-HQ", "soxr-VHQ", "speex-3", "speex-5", "speex-7", "speex-10".
std::vector<std::string> resamplerCandidateNames();
std::unique_ptr<ResamplerCandidate> makeResamplerCandidate(const std::string& name, double inputRate,
                                                           double outputRate);

// A sine of `frequency` Hz at `rate` for `seconds`, peak `amplitude`.
std::vector<float> sine(double frequency, double rate, double seconds, double amplitude);

// How cleanly `output` (at `rate`) carries a sine of `frequency`: its level against the best
// fitting sine of that frequency, the rest counted as noise and distortion, in dB. The first
// 0.1 s (the filter's delay and start) is left out.
double sineToNoiseDb(std::span<const float> output, double frequency, double rate);
// RMS of `output` after its first 0.1 s, in dB relative to `referenceRms`.
double levelDb(std::span<const float> output, double rate, double referenceRms);

}  // namespace quorvel::bench
