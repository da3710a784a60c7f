#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/dictation/stream_remainder.h"
#include "app/support/scheduler.h"
#include "app/support/task.h"
#include "platform/log/logger.h"
#include "shared/zeroing_sample_array.h"

namespace quorvel {

class AudioSource;
class Engine;

// The engine stream of the capture under way: opened at the capture's start, fed the new
// samples every half second in offset order once the engine accepted it, and at the capture's
// end handed to its transcription turn, or cancelled. At most one at a time.
// GUI thread only; the scheduler, engine and audio source must outlive it.
class EngineStream : public std::enable_shared_from_this<EngineStream> {
 public:
  static constexpr double streamInterval = 0.5;

  EngineStream(Scheduler& scheduler, Engine& engine, AudioSource& audio);

  // A new stream for the capture that has just started.
  void startStream();
  // Abandons the current stream; appends already queued still run.
  void cancelStream();
  // At the capture's end, given all its `samples`: what the turn still has to send, or none
  // when the stream never became ready (then it is cancelled). The stream is dropped either way.
  std::optional<StreamRemainder> takeStreamRemainder(const ZeroingSampleArray& samples);

  const std::optional<std::string>& streamID() const { return streamID_; }
  bool streamReady() const { return streamReady_; }

 private:
  Task<> openStream(std::string id);
  void sendStreamAudio();
  void enqueueAppend(const std::string& id, std::int64_t offset, std::shared_ptr<const ZeroingSamples> chunk);

  Scheduler& scheduler_;
  Engine& engine_;
  AudioSource& audio_;
  std::optional<std::string> streamID_;
  bool streamReady_ = false;
  std::int64_t streamedSamples_ = 0;
  std::optional<Task<>> streamChain_;  // the last queued append
  const Logger log_;
  Scheduler::Timer streamTimer_;  // last: cancelled before anything it uses goes
};

}  // namespace quorvel
