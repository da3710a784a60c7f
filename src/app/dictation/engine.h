#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "app/support/task.h"
#include "shared/engine_client_error.h"
#include "shared/transcript_result.h"
#include "shared/zeroing_samples.h"

namespace quorvel {

// The engine as the recording controller uses it: every call is a task that resumes on the GUI
// thread. The app's implementation is ClientEngine over the one EngineClient; tests stand in
// for it at the protocol level. Offsets and counts are 16 kHz samples. GUI thread only.
class Engine {
 public:
  virtual ~Engine() = default;

  // Warms the engine up, then opens the stream.
  virtual Task<EngineClientResult<Ack>> beginStream(std::string id) = 0;
  // Resumes once the block is handed on (or dropped: empty, not connected, not ready);
  // awaiting each append before the next keeps them in order.
  virtual Task<> appendStream(std::string id, std::int64_t offset,
                              std::shared_ptr<const ZeroingSamples> samples) = 0;
  virtual Task<EngineClientResult<TranscriptResult>> finishStream(std::string id,
                                                                  std::int64_t totalSamples,
                                                                  double timeoutSeconds) = 0;
  // The text the engine has already committed for the stream.
  virtual Task<EngineClientResult<std::string>> streamProgress(std::string id) = 0;
  // Fire and forget.
  virtual void cancelStream(std::string id) = 0;
  // One-shot recognition; copies `samples` before it returns.
  virtual Task<EngineClientResult<TranscriptResult>> transcribe(std::span<const float> samples) = 0;
};

}  // namespace quorvel
