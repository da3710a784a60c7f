#include "core/streaming_session.h"

#include <mutex>
#include <utility>

#include "core/join_assembler.h"
#include "core/silero_vad_stream.h"
#include "core/text_joiner.h"
#include "core/transcriber.h"
#include "platform/base/exception_text.h"
#include "platform/dispatch/clocks.h"
#include "platform/dispatch/dispatch_group.h"
#include "platform/dispatch/serial_queue.h"

namespace quorvel {
namespace {

constexpr const char* kQueueLabel = "local.brenik.quorvel.engine.chunks";
constexpr std::int64_t kReservedSeconds = 60;

}  // namespace

// What the early decodes share with the session; a decode running when the session goes keeps
// it (and the models its decoder runs) until it ends. `decoder` is used only on the chunk queue.
struct StreamingSession::EarlyState {
  EarlyState(std::shared_ptr<const Transcriber> t, std::unique_ptr<PieceDecoder> d,
             std::function<void(const PieceJob&)> done, std::shared_ptr<DispatchGroup> owners)
      : transcriber(std::move(t)), decoder(std::move(d)), onDone(std::move(done)), ownersGroup(std::move(owners)) {}

  std::mutex mutex;
  PieceReuse early;       // guarded by mutex
  bool cancelled = false;  // guarded by mutex
  DispatchGroup group;
  std::shared_ptr<const Transcriber> transcriber;
  std::unique_ptr<PieceDecoder> decoder;
  std::function<void(const PieceJob&)> onDone;
  std::shared_ptr<DispatchGroup> ownersGroup;  // may be null
};

EngineResult<std::unique_ptr<StreamingSession>> StreamingSession::create(
    std::shared_ptr<const Transcriber> transcriber, double joinContextSeconds, SerialQueue::Executor owner,
    Options options) {
  if (!options.makeDecoder) {
    options.makeDecoder = [t = transcriber]() -> EngineResult<std::unique_ptr<PieceDecoder>> {
      QUORVEL_ENGINE_ASSIGN_OR_RETURN(auto decoder, t->makeWindowDecoder());
      return std::unique_ptr<PieceDecoder>(std::move(decoder));
    };
  }
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(auto vad, SileroVADStream::create(transcriber->vadSession(), transcriber->config()));
  QUORVEL_ENGINE_ASSIGN_OR_RETURN(auto earlyDecoder, options.makeDecoder());
  const std::int64_t context = Transcriber::contextSamples(transcriber->config().sampleRate, joinContextSeconds);
  return std::unique_ptr<StreamingSession>(new StreamingSession(std::move(transcriber), std::move(vad), context, owner,
                                                                std::move(options), std::move(earlyDecoder)));
}

StreamingSession::StreamingSession(std::shared_ptr<const Transcriber> transcriber,
                                   std::unique_ptr<SileroVADStream> vad, std::int64_t context,
                                   SerialQueue::Executor owner, Options options,
                                   std::unique_ptr<PieceDecoder> earlyDecoder)
    : transcriber_(std::move(transcriber)),
      vad_(std::move(vad)),
      early_(std::make_shared<EarlyState>(transcriber_, std::move(earlyDecoder), std::move(options.onEarlyDecodeDone),
                                          options.earlyDecodes)),
      queue_(std::make_unique<SerialQueue>(kQueueLabel)),
      plan_(transcriber_->segmenter(), transcriber_->planner(), context),
      context_(context),
      options_(std::move(options)),
      sequence_(owner) {
  // A minute of room: a typical dictation never moves its samples.
  samples_.reserve(static_cast<std::size_t>(kReservedSeconds * transcriber_->config().sampleRate));
}

StreamingSession::~StreamingSession() {
  QUORVEL_DCHECK_ON_SEQUENCE(sequence_);
  cancel();
  // Not waited for: the owner's queue serves everyone else meanwhile.
  SerialQueue::retire(std::move(queue_));
}

std::optional<StreamError> StreamingSession::append(std::span<const float> block, std::int64_t offset) {
  QUORVEL_DCHECK_ON_SEQUENCE(sequence_);
  if (failure_) return failure_;
  if (closed_ || isCancelled()) return StreamError::cancelled();
  const auto received = static_cast<std::int64_t>(samples_.size());
  if (offset != received) {
    breakStream(StreamError::gap(received, offset));
    return failure_;
  }
  if (static_cast<std::int64_t>(block.size()) > options_.maxSamples - received) {
    breakStream(StreamError::tooLong(options_.maxSamples / transcriber_->config().sampleRate));
    samples_.clear();
    return failure_;
  }
  std::string problem;
  try {
    if (const auto result = appendUnchecked(block); !result.isOk()) problem = result.error().description();
  } catch (...) {
    // Growing the sample store, or planning, ran out of memory: the stream cannot go on.
    problem = currentExceptionText();
  }
  if (!problem.empty()) {
    breakStream(StreamError::failed(problem));
    return failure_;
  }
  return std::nullopt;
}

StreamError StreamingSession::fail(std::string message) {
  QUORVEL_DCHECK_ON_SEQUENCE(sequence_);
  if (!failure_) breakStream(StreamError::failed(std::move(message)));
  return *failure_;
}

void StreamingSession::breakStream(StreamError error) {
  failure_ = std::move(error);
  std::lock_guard lock(early_->mutex);
  early_->cancelled = true;
}

EngineResult<void> StreamingSession::appendUnchecked(std::span<const float> block) {
  if (block.empty()) return {};
  samples_.appendZeroingOnGrowth(block);
  const std::uint64_t start = uptimeNanoseconds();
  const auto fed = vad_->feed(block);
  vadMs_ += uptimeMillisecondsSince(start);
  QUORVEL_ENGINE_RETURN_IF_ERROR(fed);

  if (static_cast<std::int64_t>(samples_.size()) <= transcriber_->config().longform.maxChunkSamples) return {};
  // Re-plan only when voice activity has new windows: nothing else changes the plan's segments.
  if (vad_->probabilities().size() == plannedWindows_) return {};
  plannedWindows_ = vad_->probabilities().size();
  // The jobs before the settled ones were scheduled by earlier appends. Voice activity has seen
  // every sample received.
  const std::size_t known = plan_.settledCount();
  const std::vector<PieceJob>& ready = plan_.update(vad_->probabilities(), vad_->samplesSeen());
  for (std::size_t i = known; i < ready.size(); ++i) {
    if (!scheduled_.contains(ready[i])) schedule(ready[i]);
  }
  return {};
}

void StreamingSession::schedule(const PieceJob& job) {
  scheduled_.insert(job);
  // Decoded from the stored samples: later appends write past the window, and a move leaves
  // the old storage to the decode until it ends.
  ZeroingSampleArray::View window = samples_.view(static_cast<std::size_t>(job.window.lowerBound),
                                                  static_cast<std::size_t>(job.window.length()));
  early_->group.enter();
  if (early_->ownersGroup) early_->ownersGroup->enter();
  auto decode = [weak = std::weak_ptr<EarlyState>(early_), owners = early_->ownersGroup, job,
                 window = std::move(window)]() mutable {
    if (const std::shared_ptr<EarlyState> state = weak.lock()) {
      bool skip;
      {
        std::lock_guard lock(state->mutex);
        skip = state->cancelled;
      }
      if (!skip) {
        // A failed early decode is dropped, also when it ran out of memory: the finish decodes
        // that chunk again.
        try {
          auto result = state->decoder->run(job, window.samples());
          if (result.isOk()) {
            std::lock_guard lock(state->mutex);
            state->early.insert_or_assign(job, std::move(result).value());
          }
        } catch (...) {
        }
      }
      window = {};  // let go before anyone waiting on the group goes on
      if (state->onDone) state->onDone(job);
      state->group.leave();
    }
    window = {};
    if (owners) owners->leave();
  };
  try {
    queue_->post(std::move(decode));
  } catch (...) {
    if (early_->ownersGroup) early_->ownersGroup->leave();
    early_->group.leave();
    throw;
  }
}

std::int64_t StreamingSession::earlyChunkCount() const {
  QUORVEL_DCHECK_ON_SEQUENCE(sequence_);
  return static_cast<std::int64_t>(scheduled_.size());
}

void StreamingSession::cancel() {
  QUORVEL_DCHECK_ON_SEQUENCE(sequence_);
  std::lock_guard lock(early_->mutex);
  early_->cancelled = true;
}

bool StreamingSession::isCancelled() const {
  std::lock_guard lock(early_->mutex);
  return early_->cancelled;
}

std::string StreamingSession::committedText() const {
  QUORVEL_DCHECK_ON_SEQUENCE(sequence_);
  if (failure_ || isCancelled()) return {};
  std::vector<PieceJob> jobs;
  std::vector<DecodedPiece> pieces;
  {
    std::lock_guard lock(early_->mutex);
    for (const PieceJob& job : plan_.readyJobs()) {
      if (!early_->early.contains(job)) break;
      jobs.push_back(job);
    }
    if (jobs.empty()) return {};
    // Joining the whole prefix again for every progress request would cost more than the
    // append between two of them, late in a long stream.
    if (jobs == committedJobs_) return committedText_;
    for (const PieceJob& job : jobs) pieces.push_back(early_->early.at(job).piece);
  }
  committedText_ = TextJoiner::join(JoinAssembler::tokensAndTexts(jobs, pieces, context_, transcriber_->tokenizer()).texts);
  committedJobs_ = std::move(jobs);
  return committedText_;
}

StreamResult<Transcription> StreamingSession::finish(std::int64_t totalSamples) {
  QUORVEL_DCHECK_ON_SEQUENCE(sequence_);
  if (failure_) return *failure_;
  if (closed_) return StreamError::cancelled();
  const auto received = static_cast<std::int64_t>(samples_.size());
  if (totalSamples != received) return StreamError::lengthMismatch(totalSamples, received);
  if (isCancelled()) return StreamError::cancelled();
  closed_ = true;

  const std::uint64_t start = uptimeNanoseconds();
  const auto finished = vad_->finish();
  vadMs_ += uptimeMillisecondsSince(start);
  if (!finished.isOk()) return finished.error();

  early_->group.wait();
  auto decoder = options_.makeDecoder();
  if (!decoder.isOk()) return decoder.error();
  auto result = [&] {
    // Nothing else takes the lock now: the early decodes are done and no more are posted.
    std::lock_guard lock(early_->mutex);
    return transcriber_->transcribe(samples_.samples(), vad_->probabilities(), vadMs_, early_->early, context_,
                                    **decoder);
  }();
  if (!result.isOk()) return result.error();
  result->totalMs = uptimeMillisecondsSince(start);
  samples_.clear();
  return std::move(result).value();
}

}  // namespace quorvel
