#include "shared/ipc_engine_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/base/posix_error.h"
#include "shared/engine_xpc.h"

namespace quorvel {
namespace {

// Only a service of our own user may answer.
Status sameUser(int peerSocketFd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(peerSocketFd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    return posixError("SO_PEERCRED", errno);
  }
  if (peer.uid != geteuid()) {
    return Status(StatusCode::permissionDenied, "the engine runs as another user");
  }
  return Status::ok();
}

}  // namespace

std::shared_ptr<QuorvelEngineProtocol> IpcEngineConnection::remoteObjectProxy(ErrorHandler onError) {
  return EngineXPC::remoteProxy(connection_, [onError = std::move(onError)](const ipc::Error& error) {
    onError(error.localizedDescription());
  });
}

void IpcEngineConnection::invalidate() { connection_->invalidate(); }

IpcEngineConnectionFactory::IpcEngineConnectionFactory()
    : IpcEngineConnectionFactory(
          [](const std::string& serviceName) { return ipc::Connection::forService(serviceName); }) {}

std::shared_ptr<EngineConnection> IpcEngineConnectionFactory::connect(const std::string& serviceName,
                                                                      Handlers handlers) {
  auto connection = makeConnection_(serviceName);
  connection->setRemoteObjectInterface(EngineXPC::makeInterface());
  connection->setInterruptionHandler(std::move(handlers.interrupted));
  connection->setInvalidationHandler(std::move(handlers.invalidated));
  connection->setPeerCheck(&sameUser);
  connection->resume();
  return std::make_shared<IpcEngineConnection>(std::move(connection));
}

}  // namespace quorvel
