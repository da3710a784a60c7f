#include "core/stream_plan.h"

#include <algorithm>

namespace quorvel {

StreamPlan::StreamPlan(const SpeechSegmenter& segmenter, const ChunkPlanner& planner, std::int64_t context)
    : segmenter_(segmenter),
      planner_(planner),
      context_(context),
      scan_(segmenter.parameters),
      grouping_(planner.parameters) {}

// A segment followed by a closed one pads alike whatever comes after.
SampleRange StreamPlan::paddedSegment(std::size_t index, std::int64_t sampleCount) const {
  const std::vector<SampleRange>& closed = scan_.closed();
  const std::size_t from = index > 0 ? index - 1 : 0;
  std::vector<SampleRange> around(closed.begin() + static_cast<std::ptrdiff_t>(from),
                                  closed.begin() + static_cast<std::ptrdiff_t>(index + 2));
  segmenter_.pad(around, sampleCount);
  return around[index - from];
}

const std::vector<PieceJob>& StreamPlan::update(std::span<const float> probabilities, std::int64_t sampleCount) {
  scan_.feed(probabilities.subspan(scanned_));
  scanned_ = probabilities.size();
  const std::vector<SampleRange>& closed = scan_.closed();
  while (segmentsGrouped_ + 1 < closed.size()) grouping_.add(paddedSegment(segmentsGrouped_++, sampleCount), chunks_);

  // The segments after the grouped ones, padded with the one before them (which only sets
  // their padding), the open one dropped.
  const std::size_t skip = segmentsGrouped_ > 0 ? 1 : 0;
  std::vector<SampleRange> segments(closed.begin() + static_cast<std::ptrdiff_t>(segmentsGrouped_ - skip),
                                    closed.end());
  if (const auto open = scan_.open(sampleCount)) segments.push_back(*open);
  segmenter_.pad(segments, sampleCount);
  if (SpeechSegmenter::endsOpen(segments, scan_.triggered(), sampleCount)) segments.pop_back();

  // The chunks from two before the first unsettled job: padding needs each chunk's neighbours,
  // and a job its padded neighbours.
  const std::size_t base = settled_ >= 2 ? settled_ - 2 : 0;
  std::vector<SampleRange> planned(chunks_.begin() + static_cast<std::ptrdiff_t>(base), chunks_.end());
  ChunkPlanner::Grouping grouping = grouping_;
  for (std::size_t i = skip; i < segments.size(); ++i) grouping.add(segments[i], planned);
  grouping.finish(planned);
  const std::vector<SampleRange> padded = planner_.padded(planned, sampleCount);
  const std::size_t first = settled_ > 0 ? settled_ - 1 : 0;
  const std::vector<PieceJob> jobs = PieceJob::jobs(
      std::span(padded).subspan(first - base), sampleCount, context_);

  // Ready jobs are a prefix of the plan: ranges grow, and only the last job is left out. A
  // ready job settles once the chunks around it are final.
  const std::size_t total = first + jobs.size();
  std::size_t settled = settled_;
  std::size_t ready = settled_;
  while (ready + 1 < total && jobs[ready - first].range.upperBound <= sampleCount - context_) {
    if (settled == ready && ready + 1 < chunks_.size()) ++settled;
    ++ready;
  }
  if (ready == 0) return ready_;
  ready_.erase(ready_.begin() + static_cast<std::ptrdiff_t>(settled_), ready_.end());
  ready_.insert(ready_.end(), jobs.begin() + static_cast<std::ptrdiff_t>(settled_ - first),
                jobs.begin() + static_cast<std::ptrdiff_t>(ready - first));
  settled_ = settled;
  return ready_;
}

}  // namespace quorvel
