/*
 * Implements Engine by handing each call as a lambda to EngineAwaiter::wait and co_awaiting what
 * it returns. cancelStream alone skips the awaiter, going through the static EngineAwaiter::run
 * with an empty completion and giving nothing to await. Arguments are moved into the lambdas, so
 * they live until the client runs them, whatever happens to the caller's copies.
 */
#include "app/dictation/client_engine.h"

#include <utility>

#include "app/support/engine_awaiter.h"
#include "shared/engine_client.h"

namespace quorvel {

ClientEngine::ClientEngine(std::shared_ptr<EngineClient> client, Scheduler& scheduler)
    : client_(client), awaiter_(std::make_unique<EngineAwaiter>(std::move(client), scheduler)) {}

ClientEngine::~ClientEngine() = default;

Task<EngineClientResult<Ack>> ClientEngine::beginStream(std::string id) {
  auto waiting = awaiter_->wait([id = std::move(id)](EngineClient& client) { return client.beginStream(id); });
  co_return co_await waiting;
}

Task<> ClientEngine::appendStream(std::string id, std::int64_t offset,
                                  std::shared_ptr<const ZeroingSamples> samples) {
  auto waiting = awaiter_->wait([id = std::move(id), offset, samples = std::move(samples)](EngineClient& client) {
    // The shared pointer is captured, so the client reads the very buffer the caller passed.
    return client.appendStream(id, offset, samples);
  });
  co_await waiting;
}

Task<EngineClientResult<TranscriptResult>> ClientEngine::finishStream(std::string id,
                                                                      std::int64_t totalSamples,
                                                                      double timeoutSeconds) {
  auto waiting = awaiter_->wait([id = std::move(id), totalSamples, timeoutSeconds](EngineClient& client) {
    return client.finishStream(id, totalSamples, timeoutSeconds);
  });
  co_return co_await waiting;
}

Task<EngineClientResult<std::string>> ClientEngine::streamProgress(std::string id) {
  auto waiting = awaiter_->wait([id = std::move(id)](EngineClient& client) { return client.streamProgress(id); });
  co_return co_await waiting;
}

void ClientEngine::cancelStream(std::string id) {
  EngineAwaiter::run(
      client_, [id = std::move(id)](EngineClient& client) { return client.cancelStream(id); }, [] {});
}

Task<EngineClientResult<TranscriptResult>> ClientEngine::transcribe(std::span<const float> samples) {
  // Copied now: the caller's storage may be wiped as soon as this returns.
  auto waiting = awaiter_->wait([copy = ZeroingSamples::copying(samples)](EngineClient& client) {
    return client.transcribe(copy->samples());
  });
  co_return co_await waiting;
}

}  // namespace quorvel
