#include "core/speech_segmenter.h"

#include <algorithm>
#include <optional>

namespace quorvel {

SpeechSegmenter::Segments SpeechSegmenter::segmentsWithOpenFlag(std::span<const float> probabilities,
                                                               std::int64_t sampleCount) const {
  const Parameters& p = parameters;
  Segments out;
  bool triggered = false;
  std::int64_t start = 0;
  std::optional<std::int64_t> silenceStart;
  for (std::size_t i = 0; i < probabilities.size(); ++i) {
    const std::int64_t pos = p.windowSamples * static_cast<std::int64_t>(i);
    // Widened, so 0.35f (slightly below 0.35) counts as silence against 0.35.
    const double probability = probabilities[i];
    if (probability >= p.threshold && silenceStart) silenceStart.reset();
    if (probability >= p.threshold && !triggered) {
      triggered = true;
      start = pos;
      continue;
    }
    if (probability < p.negThreshold && triggered) {
      if (!silenceStart) silenceStart = pos;
      if (pos - *silenceStart < p.minSilenceSamples) continue;
      if (*silenceStart - start > p.minSpeechSamples) out.segments.push_back({start, *silenceStart});
      triggered = false;
      silenceStart.reset();
    }
  }
  if (triggered && sampleCount - start > p.minSpeechSamples) out.segments.push_back({start, sampleCount});

  std::vector<SampleRange>& s = out.segments;
  const std::int64_t pad = p.speechPadSamples;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i == 0) s[i].lowerBound = std::max<std::int64_t>(0, s[i].lowerBound - pad);
    if (i + 1 < s.size()) {
      const std::int64_t gap = s[i + 1].lowerBound - s[i].upperBound;
      if (gap < 2 * pad) {
        s[i].upperBound += gap / 2;
        s[i + 1].lowerBound = std::max<std::int64_t>(0, s[i + 1].lowerBound - gap / 2);
      } else {
        s[i].upperBound = std::min(sampleCount, s[i].upperBound + pad);
        s[i + 1].lowerBound = std::max<std::int64_t>(0, s[i + 1].lowerBound - pad);
      }
    } else {
      s[i].upperBound = std::min(sampleCount, s[i].upperBound + pad);
    }
  }
  out.lastOpen = triggered && !s.empty() && s.back().upperBound == sampleCount;
  return out;
}

}  // namespace quorvel
