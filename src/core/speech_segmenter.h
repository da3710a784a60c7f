#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/sample_range.h"

namespace quorvel {

// Turns one speech probability per voice-activity window into speech segments, padded, in
// sample positions. The segmenter keeps no state between calls; a `Scan` carries the scan of a
// growing recording from one call to the next.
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

  // The window-by-window pass, fed as the probabilities come. A segment it has closed never
  // changes; the one still open depends on how much audio there is.
  class Scan {
   public:
    explicit Scan(const Parameters& parameters) : parameters_(parameters) {}

    // The probabilities of the windows after those fed before.
    void feed(std::span<const float> probabilities);

    // Unpadded, in order.
    const std::vector<SampleRange>& closed() const { return closed_; }
    bool triggered() const { return triggered_; }
    // The segment still open at the end of `sampleCount` samples, unpadded, when long enough.
    std::optional<SampleRange> open(std::int64_t sampleCount) const;

   private:
    Parameters parameters_;
    std::int64_t windows_ = 0;
    bool triggered_ = false;
    std::int64_t start_ = 0;
    std::optional<std::int64_t> silenceStart_;
    std::vector<SampleRange> closed_;
  };

  Parameters parameters;

  Segments segmentsWithOpenFlag(std::span<const float> probabilities, std::int64_t sampleCount) const;
  std::vector<SampleRange> segments(std::span<const float> probabilities, std::int64_t sampleCount) const {
    return segmentsWithOpenFlag(probabilities, sampleCount).segments;
  }

  // Pads unpadded segments in place. A segment's padding depends only on its neighbours (and on
  // `sampleCount` for the last), so padding a run of segments that begins one segment early
  // gives every later one as the whole list would.
  void pad(std::span<SampleRange> segments, std::int64_t sampleCount) const;

  // Whether `padded`, the padded segments of a scan ending `triggered`, end in an open segment.
  static bool endsOpen(std::span<const SampleRange> padded, bool triggered, std::int64_t sampleCount) {
    return triggered && !padded.empty() && padded.back().upperBound == sampleCount;
  }
};

}  // namespace quorvel
