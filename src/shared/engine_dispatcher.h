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

 private:
  std::shared_ptr<QuorvelEngineProtocol> service_;
};

}  // namespace quorvel
