#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace quorvel::test {

// Audio for the generated tone model set, by the same rules as tools/models/tone_audio.py
// (whose doc and generate_model_sets.py's say how the set decodes it): token k is a burst of a
// sine at kToneFrequenciesHz[k], kBurstSamples long with kRampSamples linear ramps, its phase
// taken from the absolute sample position.
inline constexpr std::array<int, 14> kToneFrequenciesHz = {440,  640,  880,  1160, 1440, 1800, 2240,
                                                           2720, 3320, 3960, 4760, 5680, 6760, 7680};
inline constexpr std::int64_t kBurstSamples = 2400;
inline constexpr std::int64_t kRampSamples = 80;
inline constexpr std::int64_t kWordStepSamples = 4400;     // onset to onset inside a phrase
inline constexpr std::int64_t kPhrasePauseSamples = 8000;  // silence after a phrase's last burst

// Adds the burst of `token` at `onset` into `samples` (cut at their end).
void addBurst(std::vector<float>& samples, std::int64_t token, std::int64_t onset, float amplitude = 0.2f);

struct ToneOnset {
  std::int64_t token = 0;
  std::int64_t onset = 0;
};

struct ToneAudio {
  std::vector<float> samples;
  std::vector<ToneOnset> onsets;  // in order
};

// Phrases of tokens: `lead` silent samples, words kWordStepSamples apart, kPhrasePauseSamples
// after each phrase's last burst, `tail` silent samples after the last.
ToneAudio phraseAudio(const std::vector<std::vector<std::int64_t>>& phrases, std::int64_t lead = 4000,
                      std::int64_t tail = 8000, float amplitude = 0.2f);

}  // namespace quorvel::test
