#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/sample_range.h"

namespace quorvel {

// Groups speech segments into padded chunks of bounded length. Keeps no state between calls.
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

  Parameters parameters;

  // `segments` in order, not overlapping, within [0, sampleCount); the chunks in order,
  // padded, never overlapping.
  std::vector<SampleRange> chunks(std::span<const SampleRange> segments, std::int64_t sampleCount) const;
};

}  // namespace quorvel
