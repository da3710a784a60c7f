#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "shared/engine_client.h"
#include "shared/transcript_result.h"

namespace quorvel {

// The one call the engine check makes, so that tests can stand in for the engine.
class SelfTestEngine {
 public:
  using Done = std::function<void(EngineClientResult<TranscriptResult>)>;

  virtual ~SelfTestEngine() = default;

  // One-shot transcription of 16 kHz mono samples; `done` runs once, on any thread.
  virtual void transcribe(std::vector<float> samples, Done done) = 0;
};

// The real one: the app's engine client (its warm-up, time limit and one retry included).
class EngineClientSelfTestEngine final : public SelfTestEngine {
 public:
  explicit EngineClientSelfTestEngine(std::shared_ptr<EngineClient> client) : client_(std::move(client)) {}

  void transcribe(std::vector<float> samples, Done done) override;

 private:
  std::shared_ptr<EngineClient> client_;
};

}  // namespace quorvel
