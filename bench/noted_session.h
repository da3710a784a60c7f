#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "bench/bench_environment.h"
#include "core/piece_job.h"
#include "core/streaming_session.h"

namespace quorvel::bench {

// The jobs one decoder of a stream ran, with when each ended. Written by the decoder's thread,
// read by any.
class DecodeLog {
 public:
  struct Entry {
    PieceJob job;
    std::chrono::steady_clock::time_point ended;
  };

  void add(const PieceJob& job);  // when its decode has ended
  std::vector<Entry> entries() const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// A streaming session over the shared Transcriber whose two decoders note their jobs: `earlyLog`
// is the chunk queue's, `finishLog` the finish's. So a benchmark knows which chunks the finish
// decoded, and which early decodes were still to run when the finish began. Like the engine's,
// its chunk queue trims the heap after each early decode. Made, used and
// destroyed on the owner's queue (BenchEnvironment::onOwner).
class NotedSession {
 public:
  static constexpr std::size_t kBlockSamples = 8000;  // what the app sends every 0.5 s

  // With `decodeEarly` false the chunk queue plans and copies its jobs but decodes nothing.
  NotedSession(BenchEnvironment& environment, bool decodeEarly);

  StreamingSession& session() { return *session_; }
  const DecodeLog& earlyLog() const { return *early_; }
  const DecodeLog& finishLog() const { return *final_; }

  // Appends samples [from, to) in blocks at their offsets; returns the milliseconds of each
  // append. A refused block throws.
  std::vector<double> feed(std::span<const float> samples, std::size_t from, std::size_t to);
  // Waits until the chunk queue has decoded every job handed to it, as it would have while a
  // recording arrives in real time.
  void drain() const;

 private:
  std::shared_ptr<DecodeLog> early_ = std::make_shared<DecodeLog>();
  std::shared_ptr<DecodeLog> final_ = std::make_shared<DecodeLog>();
  std::unique_ptr<StreamingSession> session_;
};

}  // namespace quorvel::bench
