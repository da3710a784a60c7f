#pragma once

#include <memory>
#include <string>

#include "platform/ipc/connection.h"
#include "platform/ipc/exported_object.h"
#include "platform/ipc/interface.h"
#include "shared/quorvel_engine_protocol.h"

namespace quorvel {

// The engine's service name and the interface both programs build their connection with.
class EngineXPC {
 public:
  static constexpr const char* protocolName = "QuorvelEngineProtocol";

  // The app's bundle identifier followed by ".engine"; computed once, thread-safe.
  static const std::string& serviceName();

  // The interface of QuorvelEngineProtocol with the classes each reply may carry. Call once per
  // connection, on each side.
  static ipc::Interface makeInterface();

  // A proxy whose calls go over `connection`; a call whose reply is still due when the
  // connection fails gets `errorHandler` (on the client's IPC thread) instead of its reply.
  // nullptr when the connection's remote interface is not QuorvelEngineProtocol.
  static std::shared_ptr<QuorvelEngineProtocol> remoteProxy(std::shared_ptr<ipc::Connection> connection,
                                                            ipc::ErrorHandler errorHandler);

  // The exported object that hands a connection's calls to `service`.
  static std::shared_ptr<ipc::ExportedObject> exportedObject(std::shared_ptr<QuorvelEngineProtocol> service);
};

}  // namespace quorvel
