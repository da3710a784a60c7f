/*
 * Wraps a StreamingSession so that each piece decoder it creates records every job it runs, with
 * the time that job ended, in one of two shared DecodeLogs. The constructor's decoder factory
 * hands the first decoder the early log and every later one the final log. It can also give the
 * first decoder no inner decoder at all, so that one only records. feed and drain drive the
 * session from the calling thread, while the logs are filled on the decoders' threads, so each
 * DecodeLog access takes its mutex.
 */
#include "bench/noted_session.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "bench/stopwatch.h"
#include "core/piece_decoder.h"
#include "core/transcriber.h"
#include "engine/process_memory.h"

namespace quorvel::bench {

namespace {

// Notes every job in a log once it is decoded; `inner` null decodes nothing (an empty piece).
class NotingDecoder final : public PieceDecoder {
 public:
  NotingDecoder(std::unique_ptr<PieceDecoder> inner, std::shared_ptr<DecodeLog> log)
      : inner_(std::move(inner)), log_(std::move(log)) {}

  EngineResult<PieceResult> run(const PieceJob& job, std::span<const float> window) override {
    // With no inner decoder the job still succeeds, returning a default PieceResult.
    EngineResult<PieceResult> result = inner_ ? inner_->run(job, window) : EngineResult<PieceResult>(PieceResult{});
    // Recorded after the decode returns, so each entry's time marks when the decode ended, not
    // when it began; finishLatency compares these times against the moment finish starts.
    log_->add(job);
    return result;
  }

 private:
  std::unique_ptr<PieceDecoder> inner_;
  std::shared_ptr<DecodeLog> log_;
};

}  // namespace

void DecodeLog::add(const PieceJob& job) {
  // Decoder threads add entries while benchmark threads read them, so every member takes the same
  // mutex.
  const std::lock_guard lock(mutex_);
  entries_.push_back({job, std::chrono::steady_clock::now()});
}

std::vector<DecodeLog::Entry> DecodeLog::entries() const {
  const std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so the caller can iterate it while the decoder keeps
  // appending.
  return entries_;
}

std::size_t DecodeLog::size() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

NotedSession::NotedSession(BenchEnvironment& environment, bool decodeEarly) {
  std::shared_ptr<const Transcriber> transcriber = environment.transcriber();
  StreamingSession::Options options;
  // The session makes its chunk queue's decoder first, the finish's second.
  options.makeDecoder = [transcriber, decodeEarly, made = 0,
                         logs = std::vector{early_, final_}]() mutable -> EngineResult<std::unique_ptr<PieceDecoder>> {
    // The first call (made 0) picks the early log and every later call picks the final log,
    // because the index is clamped at 1. The logs vector holds copies of the shared pointers,
    // which the member initializers have already created before the constructor body runs.
    std::shared_ptr<DecodeLog> log = logs[std::min<std::size_t>(made, 1)];
    // made counts calls. With decodeEarly false, call 0 gets decodes false and an empty
    // NotingDecoder that only records jobs, while call 1 and later always build a real window
    // decoder.
    const bool decodes = made++ > 0 || decodeEarly;
    std::unique_ptr<PieceDecoder> inner;
    if (decodes) {
      auto decoder = transcriber->makeWindowDecoder();
      // A failed window decoder is returned as the factory's error instead of a recording-only
      // decoder.
      if (!decoder.isOk()) return decoder.error();
      inner = std::move(decoder).value();
    }
    // Converts explicitly to the base unique_ptr so the lambda's return type matches
    // EngineResult<std::unique_ptr<PieceDecoder>>.
    return std::unique_ptr<PieceDecoder>(std::make_unique<NotingDecoder>(std::move(inner), std::move(log)));
  };
  // As the engine does on the chunk thread.
  options.onEarlyDecodeDone = [](const PieceJob&) { ProcessMemory::trimHeap(); };
  auto created = StreamingSession::create(transcriber, Transcriber::defaultJoinContextSeconds,
                                          environment.ownerExecutor(), std::move(options));
  // The constructor throws when the session cannot be created, so a NotedSession never exists
  // without a session.
  if (!created.isOk()) throw std::runtime_error(created.error().description());
  session_ = std::move(created).value();
}

void NotedSession::drain() const {
  // Polls every 2 ms until the early log holds as many entries as the session has early chunks.
  while (static_cast<std::int64_t>(early_->size()) < session_->earlyChunkCount())
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

std::vector<double> NotedSession::feed(std::span<const float> samples, std::size_t from, std::size_t to) {
  std::vector<double> times;
  // Splits [from, to) into blocks of kBlockSamples; for from 0 and to 20000 it sends 8000, 8000
  // and 4000 samples at offsets 0, 8000 and 16000.
  for (std::size_t at = from; at < to; at += kBlockSamples) {
    const Stopwatch stopwatch;
    const std::optional<StreamError> error =
        session_->append(samples.subspan(at, std::min(kBlockSamples, to - at)), static_cast<std::int64_t>(at));
    // The time is recorded before the error check, and that timing is lost when the throw follows.
    times.push_back(stopwatch.milliseconds());
    if (error.has_value()) throw std::runtime_error(error->description());
  }
  return times;
}

}  // namespace quorvel::bench
