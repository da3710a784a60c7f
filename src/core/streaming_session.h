#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/engine_result.h"
#include "core/piece_decoder.h"
#include "core/piece_job.h"
#include "core/stream_error.h"
#include "core/stream_plan.h"
#include "core/stream_result.h"
#include "core/transcription.h"
#include "platform/dispatch/dispatch_group.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/dispatch/serial_queue.h"
#include "shared/zeroing_sample_array.h"

namespace quorvel {

class SileroVADStream;
class Transcriber;

// One dictation that is still being recorded: stores the samples, runs voice activity on every
// block, decodes chunks that can no longer change on its own serial queue
// ("local.brenik.quorvel.engine.chunks"), and finishes into the whole recording's transcription,
// reusing every early result whose job is unchanged.
//
// Threading: every public method and the destruction run on the owner's serial executor given
// at creation (the engine's work queue), and are checked to. Early decodes never hold the
// session: they share only a small state with it (and the models), so the destructor cancels
// them and returns at once; a decode already running completes on the chunk queue, which ends
// after it.
class StreamingSession {
 public:
  struct Options {
    // Samples the stream may hold; an append beyond it breaks the stream (`tooLong`).
    std::int64_t maxSamples = std::numeric_limits<std::int64_t>::max();
    // Makes the decoders of the chunk queue and of the finish; the default decodes with the
    // transcriber's models.
    std::function<EngineResult<std::unique_ptr<PieceDecoder>>()> makeDecoder;
    // Called on the chunk queue after each early decode, whether it was stored, failed or skipped.
    std::function<void(const PieceJob&)> onEarlyDecodeDone;
    // Entered by every early decode and left when it ends, also after the session has gone: the
    // owner waits on it before the process lets go of the models.
    std::shared_ptr<DispatchGroup> earlyDecodes;
  };

  // Fails with the error of making the voice-activity stream or a decoder.
  static EngineResult<std::unique_ptr<StreamingSession>> create(std::shared_ptr<const Transcriber> transcriber,
                                                                double joinContextSeconds, SerialQueue::Executor owner,
                                                                Options options);
  static EngineResult<std::unique_ptr<StreamingSession>> create(std::shared_ptr<const Transcriber> transcriber,
                                                                double joinContextSeconds, SerialQueue::Executor owner) {
    return create(std::move(transcriber), joinContextSeconds, owner, Options{});
  }
  ~StreamingSession();
  StreamingSession(const StreamingSession&) = delete;
  StreamingSession& operator=(const StreamingSession&) = delete;

  // `offset` is the position of the block's first sample in the stream. A gap, a failed append
  // (an allocation failure among them) and an append past the cap are stored and repeated by
  // every later append and finish; an append after cancel() or after a finish gives `cancelled`.
  [[nodiscard]] std::optional<StreamError> append(std::span<const float> block, std::int64_t offset);

  // Skips queued early decodes; a running one completes. The finish then gives `cancelled`.
  void cancel();
  // Breaks the stream as a failed append does: `failed` with `message`, unless it broke already.
  // Returns the stored failure.
  StreamError fail(std::string message);

  // The text of the longest prefix of ready chunks decoded so far; empty once cancelled or failed.
  std::string committedText() const;

  // Jobs handed to the chunk queue so far.
  std::int64_t earlyChunkCount() const;

  // `totalSamples` is what the sender sent. Waits, without a time limit, for the early decodes.
  // A successful finish wipes the samples. The session is closed once the finish has begun.
  StreamResult<Transcription> finish(std::int64_t totalSamples);

 private:
  struct EarlyState;

  StreamingSession(std::shared_ptr<const Transcriber> transcriber, std::unique_ptr<SileroVADStream> vad,
                   std::int64_t context, SerialQueue::Executor owner, Options options,
                   std::unique_ptr<PieceDecoder> earlyDecoder);

  EngineResult<void> appendUnchecked(std::span<const float> block);
  void breakStream(StreamError error);
  void schedule(const PieceJob& job);
  bool isCancelled() const;

  std::shared_ptr<const Transcriber> transcriber_;
  std::unique_ptr<SileroVADStream> vad_;
  std::shared_ptr<EarlyState> early_;  // shared with the early decodes
  std::unique_ptr<SerialQueue> queue_;
  std::optional<StreamError> failure_;
  bool closed_ = false;  // a finish has begun
  ZeroingSampleArray samples_;
  std::unordered_set<PieceJob> scheduled_;
  StreamPlan plan_;  // its ready jobs are the most recent non-empty list
  std::size_t plannedWindows_ = 0;  // voice-activity windows when ready jobs were last planned
  std::int64_t context_;
  // The last committed text and the ready jobs it was joined from.
  mutable std::vector<PieceJob> committedJobs_;
  mutable std::string committedText_;
  double vadMs_ = 0;
  Options options_;
  SequenceChecker sequence_;
};

}  // namespace quorvel
