#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/sample_range.h"

namespace quorvel {

// One window to decode. All three ranges are absolute sample positions in the recording.
struct PieceJob {
  SampleRange range;   // the chunk's own samples
  SampleRange window;  // what is decoded: `range` widened by the join context towards neighbours
  SampleRange keep;    // token positions this job contributes; open ends are the int64 extremes

  // One job per chunk, in order. `pieces` are ordered, disjoint and within [0, sampleCount];
  // `context` ≤ 0 decodes each chunk alone and keeps everything.
  static std::vector<PieceJob> jobs(std::span<const SampleRange> pieces, std::int64_t sampleCount,
                                    std::int64_t context);

  friend auto operator<=>(const PieceJob&, const PieceJob&) = default;
};

}  // namespace quorvel

template <>
struct std::hash<quorvel::PieceJob> {
  std::size_t operator()(const quorvel::PieceJob& job) const noexcept {
    std::hash<quorvel::SampleRange> h;
    std::size_t seed = h(job.range);
    for (const auto& r : {job.window, job.keep}) {
      seed ^= h(r) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    }
    return seed;
  }
};
