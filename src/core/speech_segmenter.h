#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/sample_range.h"

namespace quorvel {

// Turns one speech probability per voice-activity window into speech segments, padded, in
// sample positions. Keeps no state between calls.
struct SpeechSegmenter {
  struct Parameters {
    std::int64_t windowSamples = 512;  // samples per probability
    double threshold = 0.5;            // a window at or above it is speech
    double negThreshold = 0.35;        // a window below it is silence
    std::int64_t minSpeechSamples = 4000;   // a segment must be longer to be kept
    std::int64_t minSilenceSamples = 1600;  // silence of at least this length ends a segment
    std::int64_t speechPadSamples = 480;    // added around segments

    friend bool operator==(const Parameters&, const Parameters&) = default;
  };

  struct Segments {
    std::vector<SampleRange> segments;  // in order, not overlapping, within [0, sampleCount)
    bool lastOpen = false;  // the last segment still runs at the end of the audio
  };

  Parameters parameters;

  Segments segmentsWithOpenFlag(std::span<const float> probabilities, std::int64_t sampleCount) const;
  std::vector<SampleRange> segments(std::span<const float> probabilities, std::int64_t sampleCount) const {
    return segmentsWithOpenFlag(probabilities, sampleCount).segments;
  }
};

}  // namespace quorvel
