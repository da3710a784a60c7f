#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shared/quorvel_engine_protocol.h"

namespace quorvel {

// What the engine client needs of one connection to the engine service.
class EngineConnection {
 public:
  // Receives the transport's description of why a reply cannot come.
  using ErrorHandler = std::function<void(const std::string& description)>;

  virtual ~EngineConnection() = default;

  // The engine's proxy, or null when the connection does not offer the engine's protocol. For
  // each message sent through it that waits for a reply, `onError` runs at most once, on a
  // transport thread, when that reply cannot come (the connection was interrupted or
  // invalidated, or the reply was unreadable); the reply then never comes.
  virtual std::shared_ptr<QuorvelEngineProtocol> remoteObjectProxy(ErrorHandler onError) = 0;

  // Closes the connection for good.
  virtual void invalidate() = 0;
};

// Opens connections to the engine service: the client's seam with the transport.
class EngineConnectionFactory {
 public:
  // Each handler runs at most once, on a transport thread.
  struct Handlers {
    std::function<void()> interrupted;
    std::function<void()> invalidated;
  };

  virtual ~EngineConnectionFactory() = default;

  // A resumed connection to the service named `serviceName`. Never fails here: a service that
  // cannot be reached shows as errors of the messages sent and as invalidation.
  virtual std::shared_ptr<EngineConnection> connect(const std::string& serviceName,
                                                    Handlers handlers) = 0;
};

}  // namespace quorvel
