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
  const std::int64_t n = d / limit + 1;
  // a + (d * k) / n without the product overflowing.
  auto boundary = [&](std::int64_t k) { return a + (d / n) * k + ((d % n) * k) / n; };
  for (std::int64_t k = 0; k < n; ++k) out.push_back({boundary(k), k + 1 < n ? boundary(k + 1) : b});
}

}  // namespace

std::vector<SampleRange> ChunkPlanner::chunks(std::span<const SampleRange> segments, std::int64_t sampleCount) const {
  const std::int64_t limit = parameters.maxSamples();
  const std::int64_t threshold = parameters.newChunkThresholdSamples;
  std::vector<SampleRange> planned;
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int64_t length = 0;
  for (const SampleRange& segment : segments) {
    const std::int64_t lo = segment.lowerBound;
    const std::int64_t hi = segment.upperBound;
    if (length == 0) {
      start = lo;
      length = hi - lo;
    } else if (length <= threshold) {
      length = hi - start;
    } else if (length + (hi - end) > limit || length > parameters.minSamples) {
      emit(planned, start, end, limit);
      start = lo;
      length = hi - lo;
    } else {
      length = hi - start;
    }
    end = hi;
  }
  if (length > threshold) emit(planned, start, end, limit);

  std::vector<SampleRange> padded = planned;
  for (std::size_t k = 0; k < planned.size(); ++k) {
    const std::int64_t left = k == 0 ? 0 : (planned[k - 1].upperBound + planned[k].lowerBound) / 2;
    const std::int64_t right =
        k + 1 == planned.size() ? sampleCount : (planned[k].upperBound + planned[k + 1].lowerBound) / 2;
    padded[k] = {std::max(planned[k].lowerBound - parameters.padSamples, left),
                 std::min(planned[k].upperBound + parameters.padSamples, right)};
  }
  return padded;
}

}  // namespace quorvel
