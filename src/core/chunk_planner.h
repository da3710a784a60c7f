#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/sample_range.h"

namespace quorvel {

// Groups speech segments into padded chunks of bounded length. The planner keeps no state
// between calls; a `Grouping` carries the grouping of a growing list of segments.
struct ChunkPlanner {
  struct Parameters {
    std::int64_t maxChunkSamples = 352000;  // a padded chunk may not be longer
    std::int64_t padSamples = 1600;         // added on each side of a chunk
    std::int64_t minSamples = 240000;       // a longer chunk is closed at the next segment
    std::int64_t newChunkThresholdSamples = 3200;  // a chunk is closed, or kept at the end, only when longer

    // Bound on a chunk before padding. The planner cuts nothing when it is below 1 (the
    // model description is checked at load so that it never is).
    std::int64_t maxSamples() const { return maxChunkSamples - 2 * padSamples; }

    friend bool operator==(const Parameters&, const Parameters&) = default;
  };

  // The segment-by-segment pass. A chunk it has emitted never changes; the one it is still
  // gathering depends on the segments to come.
  class Grouping {
   public:
    explicit Grouping(const Parameters& parameters) : parameters_(parameters) {}

    // The next segment; appends the unpadded chunks this closes to `out`.
    void add(const SampleRange& segment, std::vector<SampleRange>& out);
    // Appends the chunk still being gathered, when it is long enough to be kept.
    void finish(std::vector<SampleRange>& out) const;

   private:
    Parameters parameters_;
    std::int64_t start_ = 0;
    std::int64_t end_ = 0;
    std::int64_t length_ = 0;
  };

  Parameters parameters;

  // `segments` in order, not overlapping, within [0, sampleCount); the chunks in order,
  // padded, never overlapping.
  std::vector<SampleRange> chunks(std::span<const SampleRange> segments, std::int64_t sampleCount) const;

  // The padded form of unpadded chunks. A chunk's padding depends only on its neighbours (and on
  // `sampleCount` for the last), so padding a run that begins one chunk early gives every later
  // one as the whole list would.
  std::vector<SampleRange> padded(std::span<const SampleRange> planned, std::int64_t sampleCount) const;
};

}  // namespace quorvel
