#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/chunk_planner.h"
#include "core/piece_job.h"
#include "core/sample_range.h"
#include "core/speech_segmenter.h"

namespace quorvel {

// The ready jobs of a recording that is still growing: every planned job but the last whose
// range ends at least `context` samples before the end, as segmenting and planning the whole
// recording so far would give them (the open last segment left out). Re-plans only from the
// last settled cut: segments, chunks and jobs before it can no longer change, so an update
// costs the new probabilities and the few segments and chunks after that cut, however long the
// recording.
class StreamPlan {
 public:
  StreamPlan(const SpeechSegmenter& segmenter, const ChunkPlanner& planner, std::int64_t context);

  // `probabilities`: one per window of the recording so far, of which only those after the
  // last update are read; `sampleCount`: its samples. Returns the ready jobs in order, or the
  // last non-empty list when none are ready.
  const std::vector<PieceJob>& update(std::span<const float> probabilities, std::int64_t sampleCount);

  const std::vector<PieceJob>& readyJobs() const { return ready_; }
  // How many leading ready jobs no later audio can change.
  std::size_t settledCount() const { return settled_; }

 private:
  SampleRange paddedSegment(std::size_t index, std::int64_t sampleCount) const;

  SpeechSegmenter segmenter_;
  ChunkPlanner planner_;
  std::int64_t context_;
  SpeechSegmenter::Scan scan_;
  std::size_t scanned_ = 0;  // probabilities fed to scan_
  // Padded segments fed to grouping_: those followed by a closed segment, so final.
  std::size_t segmentsGrouped_ = 0;
  ChunkPlanner::Grouping grouping_;
  std::vector<SampleRange> chunks_;  // the unpadded chunks grouping_ closed, final
  std::vector<PieceJob> ready_;
  std::size_t settled_ = 0;
};

}  // namespace quorvel
