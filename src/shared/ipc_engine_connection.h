#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ipc/connection.h"
#include "shared/engine_connection.h"

namespace quorvel {

// An EngineConnection over one ipc::Connection with the engine's interface.
class IpcEngineConnection final : public EngineConnection {
 public:
  explicit IpcEngineConnection(std::shared_ptr<ipc::Connection> connection)
      : connection_(std::move(connection)) {}

  std::shared_ptr<QuorvelEngineProtocol> remoteObjectProxy(ErrorHandler onError) override;
  void invalidate() override;

 private:
  std::shared_ptr<ipc::Connection> connection_;
};

// Opens engine connections over ipc: by default to the named service, started from the app's
// bundle when nothing serves it yet, and talking only to the engine of that bundle
// (EngineServerCheck).
class IpcEngineConnectionFactory final : public EngineConnectionFactory {
 public:
  // Makes the (not yet resumed) connection for a service name.
  using MakeConnection = std::function<std::shared_ptr<ipc::Connection>(const std::string&)>;

  IpcEngineConnectionFactory();
  // `serverCheck` decides, for every socket connected, whether its peer is the engine.
  IpcEngineConnectionFactory(MakeConnection makeConnection, ipc::PeerCheck serverCheck)
      : makeConnection_(std::move(makeConnection)), serverCheck_(std::move(serverCheck)) {}

  std::shared_ptr<EngineConnection> connect(const std::string& serviceName,
                                            Handlers handlers) override;

 private:
  MakeConnection makeConnection_;
  ipc::PeerCheck serverCheck_;
};

}  // namespace quorvel
