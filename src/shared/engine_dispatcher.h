#pragma once

#include <memory>

#include "platform/ipc/exported_object.h"
#include "shared/quorvel_engine_protocol.h"

namespace quorvel {

// Hands the calls of a service connection to the engine's protocol implementation. The
// connection has already checked each call against the engine's interface.
class EngineDispatcher final : public ipc::ExportedObject {
 public:
  explicit EngineDispatcher(std::shared_ptr<QuorvelEngineProtocol> service) : service_(std::move(service)) {}

  void dispatch(ipc::IncomingCall call) override;
  // Answers a call whose frame found no memory as the engine answers a request that ran out of
  // it: transcriptions fail with transcriptionFailed, warm-ups and stream starts with
  // loadFailed, a progress query with no text yet. A lost block of a stream breaks that stream
  // when it finishes (the samples after it no longer follow on).
  void lost(std::size_t selector, std::optional<ipc::ReplySender> reply, const Status& why) override;

 private:
  std::shared_ptr<QuorvelEngineProtocol> service_;
};

}  // namespace quorvel
