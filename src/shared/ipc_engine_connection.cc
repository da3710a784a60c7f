/*
 * Connects the app to the engine over ipc. The factory makes a connection for a service name, sets
 * it up and wraps it in an IpcEngineConnection. That connection's proxy reports ipc errors to the
 * caller as their localized description.
 */
#include "shared/ipc_engine_connection.h"

#include <utility>

#include "shared/engine_server_check.h"
#include "shared/engine_xpc.h"

namespace quorvel {

std::shared_ptr<QuorvelEngineProtocol> IpcEngineConnection::remoteObjectProxy(ErrorHandler onError) {
  return EngineXPC::remoteProxy(connection_, [onError = std::move(onError)](const ipc::Error& error) {
    onError(error.localizedDescription());
  });
}

void IpcEngineConnection::invalidate() { connection_->invalidate(); }

// The main-bundle check is built once, here, and every connection this factory opens shares it.
IpcEngineConnectionFactory::IpcEngineConnectionFactory()
    : IpcEngineConnectionFactory(
          [](const std::string& serviceName) { return ipc::Connection::forService(serviceName); },
          EngineServerCheck::forMainBundle()) {}

std::shared_ptr<EngineConnection> IpcEngineConnectionFactory::connect(const std::string& serviceName,
                                                                      Handlers handlers) {
  auto connection = makeConnection_(serviceName);
  // The interface, both handlers and the peer check are all set before resume(), so they are
  // already in place when the connection starts.
  connection->setRemoteObjectInterface(EngineXPC::makeInterface());
  connection->setInterruptionHandler(std::move(handlers.interrupted));
  connection->setInvalidationHandler(std::move(handlers.invalidated));
  connection->setPeerCheck(serverCheck_);
  connection->resume();
  return std::make_shared<IpcEngineConnection>(std::move(connection));
}

}  // namespace quorvel
