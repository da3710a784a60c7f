/*
 * Plans chunks in two passes. A Grouping merges consecutive segments into unpadded chunks and cuts
 * any longer than maxSamples into equal pieces. padded then widens each chunk by padSamples a
 * side, never past the midpoint of the gap to a neighbour or past the ends of the audio.
 */
#include "core/chunk_planner.h"

#include <algorithm>

namespace quorvel {

namespace {

// Adds [a, b), cut into equal pieces that touch when longer than `limit`.
void emit(std::vector<SampleRange>& out, std::int64_t a, std::int64_t b, std::int64_t limit) {
  const std::int64_t d = b - a;
  if (limit < 1 || d <= limit) {
    out.push_back({a, b});
    return;
  }
  // Enough pieces to bring each under the limit: with d 700000 and limit 348800, n is 3 and each
  // piece is about 233333 long.
  const std::int64_t n = d / limit + 1;
  // a + (d * k) / n without the product overflowing.
  auto boundary = [&](std::int64_t k) { return a + (d / n) * k + ((d % n) * k) / n; };
  for (std::int64_t k = 0; k < n; ++k) out.push_back({boundary(k), k + 1 < n ? boundary(k + 1) : b});
}

}  // namespace

void ChunkPlanner::Grouping::add(const SampleRange& segment, std::vector<SampleRange>& out) {
  const std::int64_t limit = parameters_.maxSamples();
  const std::int64_t lo = segment.lowerBound;
  const std::int64_t hi = segment.upperBound;
  if (length_ == 0) {
    start_ = lo;
    length_ = hi - lo;
  } else if (length_ <= parameters_.newChunkThresholdSamples) {
    length_ = hi - start_;
  } else if (length_ + (hi - end_) > limit || length_ > parameters_.minSamples) {
    emit(out, start_, end_, limit);
    start_ = lo;
    length_ = hi - lo;
  } else {
    length_ = hi - start_;
  }
  end_ = hi;
}

void ChunkPlanner::Grouping::finish(std::vector<SampleRange>& out) const {
  // A last chunk at or under the threshold is dropped, and so is the empty state left by no
  // segments.
  if (length_ > parameters_.newChunkThresholdSamples) emit(out, start_, end_, parameters_.maxSamples());
}

std::vector<SampleRange> ChunkPlanner::chunks(std::span<const SampleRange> segments, std::int64_t sampleCount) const {
  Grouping grouping(parameters);
  std::vector<SampleRange> planned;
  for (const SampleRange& segment : segments) grouping.add(segment, planned);
  grouping.finish(planned);
  return padded(planned, sampleCount);
}

std::vector<SampleRange> ChunkPlanner::padded(std::span<const SampleRange> planned, std::int64_t sampleCount) const {
  std::vector<SampleRange> out(planned.begin(), planned.end());
  for (std::size_t k = 0; k < planned.size(); ++k) {
    const std::int64_t left = k == 0 ? 0 : (planned[k - 1].upperBound + planned[k].lowerBound) / 2;
    const std::int64_t right =
        k + 1 == planned.size() ? sampleCount : (planned[k].upperBound + planned[k + 1].lowerBound) / 2;
    // With a neighbour ending at 10000 and this chunk starting at 11000, the midpoint 10500 beats
    // 11000 − 1600 = 9400.
    out[k] = {std::max(planned[k].lowerBound - parameters.padSamples, left),
              std::min(planned[k].upperBound + parameters.padSamples, right)};
  }
  return out;
}

}  // namespace quorvel
