/*
 * Synthesises audio for the tone model set. addBurst mixes one token's ramped sine into a buffer.
 * phraseAudio first lays out every onset, then sizes the buffer from the final position, then adds
 * each burst. Within a phrase, bursts never overlap because the word step (4400) is longer than a
 * burst (2400).
 */
#include "core/support/tone_audio.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvel::test {

void addBurst(std::vector<float>& samples, std::int64_t token, std::int64_t onset, float amplitude) {
  const double frequency = kToneFrequenciesHz.at(static_cast<std::size_t>(token));
  // Both loop bounds are clipped to the buffer, so a burst that starts before 0 or runs past the
  // end adds only its part that lies inside.
  const std::int64_t end = std::min<std::int64_t>(onset + kBurstSamples, static_cast<std::int64_t>(samples.size()));
  for (std::int64_t n = std::max<std::int64_t>(onset, 0); n < end; ++n) {
    const std::int64_t k = n - onset;
    // Linear fade at both ends. For example, k=0 gives 1/80, k=79 reaches 1, and k=2399 falls back
    // to 1/80.
    const double ramp = std::min({1.0, static_cast<double>(k + 1) / kRampSamples,
                                  static_cast<double>(kBurstSamples - k) / kRampSamples});
    // The phase uses the absolute index n at 16000 Hz, not k, so a token placed at a different
    // onset starts at a different phase.
    samples[static_cast<std::size_t>(n)] +=
        static_cast<float>(amplitude * ramp * std::sin(2 * std::numbers::pi * frequency * n / 16000.0));
  }
}

ToneAudio phraseAudio(const std::vector<std::vector<std::int64_t>>& phrases, std::int64_t lead, std::int64_t tail,
                      float amplitude) {
  ToneAudio audio;
  std::int64_t position = lead;
  for (const auto& phrase : phrases) {
    for (std::size_t i = 0; i < phrase.size(); ++i) {
      audio.onsets.push_back({phrase[i], position});
      // Example: with lead 4000, phrase {0,1,2} gets onsets 4000, 8400 and 12800, and the position
      // then moves to 12800+2400+8000=23200.
      position += i + 1 < phrase.size() ? kWordStepSamples : kBurstSamples + kPhrasePauseSamples;
    }
  }
  // The last pause is replaced by the tail: 23200−8000+8000=23200. With no phrases at all the
  // formula would subtract a pause that was never added, so lead+tail is used instead.
  const std::int64_t total = phrases.empty() ? lead + tail : position - kPhrasePauseSamples + tail;
  audio.samples.assign(static_cast<std::size_t>(total), 0.0f);
  for (const ToneOnset& o : audio.onsets) addBurst(audio.samples, o.token, o.onset, amplitude);
  return audio;
}

}  // namespace quorvel::test
