#pragma once

#include <memory>

#include "platform/ipc/connection.h"
#include "platform/ipc/peer_check.h"

namespace quorvel {

class EngineService;
class IdleExit;

// The listener's delegate: admits each new connection only under the client requirement and
// hands it the one service. The engine never calls the app: no remote interface, no
// interruption handler.
class ServiceDelegate {
 public:
  // `idle` (not owned, may be null) is told of every connection that opens and closes.
  ServiceDelegate(std::shared_ptr<EngineService> service, ipc::PeerCheck admission, IdleExit* idle);

  // Called by the listener for each new connection, on its thread; configures it and accepts
  // it (the peer check then refuses a client that does not satisfy the requirement).
  bool shouldAcceptNewConnection(ipc::Connection& connection);

 private:
  std::shared_ptr<EngineService> service_;
  ipc::PeerCheck admission_;
  IdleExit* idle_;
};

}  // namespace quorvel
