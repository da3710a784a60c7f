#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/result.h"
#include "platform/ipc/connection.h"

namespace quorvel::ipc {

class ListenerCore;

// Accepts the connections of one service on its own thread, which then runs every accepted
// connection: incoming calls are dispatched there, one connection's calls serially in arrival
// order. Each accepted socket passes credentials; a read whose sender is not the admitted
// process (a descriptor handed on, or used after fork) invalidates the connection.
class Listener {
 public:
  // Accepted connections whose admission has not ended yet (a peer check that runs or waits to)
  // are at most this many; more clients wait in the socket's backlog, holding no descriptor.
  static constexpr std::size_t kMaxPendingAdmissions = 16;

  struct Counters {
    std::uint64_t accepted = 0;
    std::size_t pendingAdmissions = 0;
    std::size_t peakPendingAdmissions = 0;
    std::uint64_t refused = 0;  // peers refused, logged or only counted
  };

  // Configures a new connection (interfaces, exported object, peer check, invalidation handler)
  // and returns whether to keep it; runs on the listener's thread. The connection is resumed
  // after it returns true.
  using AcceptHandler = std::function<bool(Connection& connection)>;

  // Binds the socket of `serviceName` in the runtime folder (see socketPathForService). Fails
  // when another process serves it already. Starts no thread; resume() does.
  static Result<std::unique_ptr<Listener>> forService(std::string serviceName);
  // A listener without a socket path; reach it with makeConnection().
  static std::unique_ptr<Listener> anonymous(std::string serviceName = "anonymous");

  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  // Invalidates the listener and joins its thread. Must not run on that thread.
  ~Listener();

  const std::string& serviceName() const;
  // Before resume().
  void setAcceptHandler(AcceptHandler handler);
  // Starts accepting on the listener's thread.
  void resume();
  // Stops accepting and invalidates every connection it accepted. Idempotent.
  void invalidate();

  // What the listener has done so far; for tests.
  Counters counters() const;

  // Anonymous listeners only: a new client connection (not resumed) whose other end this
  // listener accepts. Its connector is unused.
  std::shared_ptr<Connection> makeConnection();

 private:
  explicit Listener(std::shared_ptr<ListenerCore> core);
  std::shared_ptr<ListenerCore> core_;
};

}  // namespace quorvel::ipc
