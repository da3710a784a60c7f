/*
 * Turns a recording's ordered chunks into decode jobs whose windows reach up to context samples
 * into each neighbour. With a positive context, adjacent keep ranges meet at the midpoint of the
 * gap between chunks and the outer ends stay open, so every position belongs to exactly one job's
 * keep range.
 */
#include "core/piece_job.h"

#include <algorithm>

namespace quorvel {

std::vector<PieceJob> PieceJob::jobs(std::span<const SampleRange> pieces, std::int64_t sampleCount,
                                     std::int64_t context) {
  std::vector<PieceJob> out;
  out.reserve(pieces.size());
  const std::size_t n = pieces.size();
  for (std::size_t k = 0; k < n; ++k) {
    const SampleRange& chunk = pieces[k];
    // Default before context is applied: the window is the chunk itself and keep is open at both
    // ends.
    PieceJob job{chunk, chunk, {SampleRange::kOpenLower, SampleRange::kOpenUpper}};
    if (context > 0) {
      const bool first = k == 0;
      const bool last = k + 1 == n;
      // Written so that a huge context cannot overflow: lo, hi and the sample count are ≥ 0.
      job.window.lowerBound = first ? chunk.lowerBound : std::max<std::int64_t>(0, chunk.lowerBound - context);
      job.window.upperBound =
          last ? chunk.upperBound
               : (context >= sampleCount - chunk.upperBound ? sampleCount : chunk.upperBound + context);
      // With chunks [0,1000), [1200,2000), [2500,3000), 3000 samples and context 300, the middle
      // job gets window [900, 2300) and keep [1100, 2250), and the first job gets window [0,
      // 1300).
      if (!first) job.keep.lowerBound = (pieces[k - 1].upperBound + chunk.lowerBound) / 2;
      if (!last) job.keep.upperBound = (chunk.upperBound + pieces[k + 1].lowerBound) / 2;
    }
    out.push_back(job);
  }
  return out;
}

}  // namespace quorvel
