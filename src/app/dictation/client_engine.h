#pragma once

#include <memory>

#include "app/dictation/engine.h"

namespace quorvel {

class EngineAwaiter;
class EngineClient;
class Scheduler;

// The Engine over the app's EngineClient: each call is awaited on the client's executor and its
// result posted back to the GUI thread. Results that arrive after the ClientEngine is gone are
// dropped, so the scheduler only has to outlive this object. GUI thread only.
class ClientEngine final : public Engine {
 public:
  ClientEngine(std::shared_ptr<EngineClient> client, Scheduler& scheduler);
  ~ClientEngine() override;
  ClientEngine(const ClientEngine&) = delete;
  ClientEngine& operator=(const ClientEngine&) = delete;

  Task<EngineClientResult<Ack>> beginStream(std::string id) override;
  Task<> appendStream(std::string id, std::int64_t offset,
                      std::shared_ptr<const ZeroingSamples> samples) override;
  Task<EngineClientResult<TranscriptResult>> finishStream(std::string id, std::int64_t totalSamples,
                                                          double timeoutSeconds) override;
  Task<EngineClientResult<std::string>> streamProgress(std::string id) override;
  void cancelStream(std::string id) override;
  Task<EngineClientResult<TranscriptResult>> transcribe(std::span<const float> samples) override;

 private:
  std::shared_ptr<EngineClient> client_;
  std::unique_ptr<EngineAwaiter> awaiter_;
};

}  // namespace quorvel
