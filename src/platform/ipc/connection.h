#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/base/unique_fd.h"
#include "platform/ipc/error.h"
#include "platform/ipc/exported_object.h"
#include "platform/ipc/interface.h"
#include "platform/ipc/peer_check.h"
#include "platform/ipc/reply.h"
#include "platform/ipc/value.h"

namespace quorvel::ipc {

class ConnectionCore;

// Opens the socket of a named service (see ServiceLauncher). Runs on the launcher's thread.
using Connector = std::function<Result<UniqueFd>(const std::string& serviceName)>;

// Called with the failure of a message whose reply is still due.
using ErrorHandler = std::function<void(const Error&)>;

// One connection between a client and a service, over a Unix stream socket.
//
// Usage (client):
//   auto c = Connection::forService(name);
//   c->setRemoteObjectInterface(makeInterface());
//   c->setInterruptionHandler(...);  c->setInvalidationHandler(...);
//   c->resume();
//   c->send(index, args, onReply, onError);
//   ...
//   c->invalidate();
//
// Threads. A client connection runs on the process's IPC thread: replies, error handlers and
// the interruption and invalidation handlers run there. A service's connections run on their
// listener's thread, which also dispatches incoming calls. Every member may be called from any
// thread; setters take effect only before resume(). A message or reply sent while nothing waits
// to be written goes out from the sender's own thread, so that a call costs no thread hop.
//
// Handshake (see wire_format.h). A service admits its peer (the peer check, off the listener's
// thread) before it sends or reads anything, then challenges it; a client checks the service
// (the peer check, on the launcher's thread) before it reads anything, and sends nothing, its
// queued messages included, until it has answered the service's challenge. On both sides every
// read must then carry the credentials of the process the check looked at (on a client, the one
// that listened); bytes that another process wrote refuse the peer. A client connection that ends
// before the service's hello connects again through its connector (which starts the service when
// nothing listens), at most ConnectionCore::kConnectAttempts times in all.
//
// Ends. EOF or a reset after the peer's hello is an interruption; a failure to connect, a refused
// peer, a protocol violation or invalidate() is an invalidation. Whichever happens first ends the
// connection for good: its handler runs once, then every reply still due gets its error handler
// run once, with "The connection to service named <name> was interrupted.", "... was
// invalidated: its peer does not satisfy the code signing requirement." for a refused peer, or
// "... was invalidated."; later messages fail the same way. invalidate() after an interruption runs the
// invalidation handler (once). A malformed reply, or one with a class its interface does not
// allow, fails its own call with "The reply from the service was invalid." and invalidates the
// connection. A resumed connection keeps itself alive until it has ended.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Id = std::uint64_t;

  // A client connection to the service named `serviceName`; nothing happens before resume().
  // `connector` defaults to ServiceLauncher::connectOrLaunch from the main bundle.
  static std::shared_ptr<Connection> forService(std::string serviceName, Connector connector = {});

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Unique in the process and increasing, never reused.
  Id id() const;
  const std::string& serviceName() const;

  void setRemoteObjectInterface(Interface interface);
  void setExportedInterface(Interface interface);
  void setExportedObject(std::shared_ptr<ExportedObject> object);
  void setInterruptionHandler(std::function<void()> handler);
  void setInvalidationHandler(std::function<void()> handler);
  // The service's admission of its client, or the client's check of the service.
  void setPeerCheck(PeerCheck check);

  // nullptr when none was set.
  const Interface* remoteObjectInterface() const;

  void resume();
  void invalidate();

  // Sends message `selector` of the remote interface with `arguments` of its kinds (asserted).
  // Messages leave in the order of the calls, also those made before resume(). `onReply` and
  // `onError` are used only when the selector expects a reply: exactly one of them runs, once.
  void send(std::size_t selector, std::vector<Value> arguments, ReplyHandler onReply = {},
            ErrorHandler onError = {});

  // Bytes of received frames still held: the frame being read and the calls not yet let go by
  // the exported object (their data values). Reading stops while a new frame would take this
  // past twice the interface's Interface::maxFrameBytes. Also the most held at once.
  std::size_t pendingBytes() const;
  std::size_t peakPendingBytes() const;

  // The connection whose message is being dispatched on this thread; none outside dispatch.
  static std::optional<Id> current();

 private:
  friend class ListenerCore;
  explicit Connection(std::shared_ptr<ConnectionCore> core);
  std::shared_ptr<ConnectionCore> core_;
};

}  // namespace quorvel::ipc
