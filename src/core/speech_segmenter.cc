/*
 * Finds speech segments in per-window probabilities with two thresholds: a window at or above
 * `threshold` opens a segment, and a run below `negThreshold` lasting `minSilenceSamples` closes
 * it where the silence began. Probabilities in between neither open nor close.
 * `segmentsWithOpenFlag` runs a fresh scan, adds the open segment, then pads.
 */
#include "core/speech_segmenter.h"

#include <algorithm>

namespace quorvel {

void SpeechSegmenter::Scan::feed(std::span<const float> probabilities) {
  const Parameters& p = parameters_;
  for (const float probabilityAsFed : probabilities) {
    // windows_ counts across feed calls, so positions continue: the third window ever fed starts
    // at 2 × 512 = 1024.
    const std::int64_t pos = p.windowSamples * windows_++;
    // Widened, so 0.35f (slightly below 0.35) counts as silence against 0.35.
    const double probability = probabilityAsFed;
    // A speech window cancels pending silence, even while already triggered.
    if (probability >= p.threshold && silenceStart_) silenceStart_.reset();
    if (probability >= p.threshold && !triggered_) {
      triggered_ = true;
      start_ = pos;
      continue;
    }
    if (probability < p.negThreshold && triggered_) {
      if (!silenceStart_) silenceStart_ = pos;
      // With 512-sample windows and silence from 1024: at 2560 it has lasted 1536 < 1600, so the
      // segment stays open; at 3072 it closes, ending at 1024.
      if (pos - *silenceStart_ < p.minSilenceSamples) continue;
      // A segment not strictly longer is dropped, but the trigger still resets.
      if (*silenceStart_ - start_ > p.minSpeechSamples) closed_.push_back({start_, *silenceStart_});
      triggered_ = false;
      silenceStart_.reset();
    }
  }
}

std::optional<SampleRange> SpeechSegmenter::Scan::open(std::int64_t sampleCount) const {
  if (triggered_ && sampleCount - start_ > parameters_.minSpeechSamples) return SampleRange{start_, sampleCount};
  return std::nullopt;
}

SpeechSegmenter::Segments SpeechSegmenter::segmentsWithOpenFlag(std::span<const float> probabilities,
                                                               std::int64_t sampleCount) const {
  Scan scan(parameters);
  scan.feed(probabilities);
  Segments out{scan.closed()};
  if (const auto open = scan.open(sampleCount)) out.segments.push_back(*open);
  pad(out.segments, sampleCount);
  out.lastOpen = endsOpen(out.segments, scan.triggered(), sampleCount);
  return out;
}

void SpeechSegmenter::pad(std::span<SampleRange> s, std::int64_t sampleCount) const {
  const std::int64_t pad = parameters.speechPadSamples;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i == 0) s[i].lowerBound = std::max<std::int64_t>(0, s[i].lowerBound - pad);
    if (i + 1 < s.size()) {
      const std::int64_t gap = s[i + 1].lowerBound - s[i].upperBound;
      // Close neighbours split the gap: a gap of 600 with pad 480 gives 300 to each side.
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
}

}  // namespace quorvel
