#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/local/stream_protocol.hpp>

#include "platform/base/unique_fd.h"
#include "platform/ipc/connection.h"
#include "platform/ipc/wire_format.h"

namespace quorvel::ipc {

// The state and I/O of one connection, behind Connection. Runs on one executor (the client IPC
// thread, or a listener's thread); public members may be called from any thread. Kept alive by
// its pending I/O until it has ended.
class ConnectionCore : public std::enable_shared_from_this<ConnectionCore> {
 public:
  enum class Role { client, service };

  // A client: `connector` opens the socket when resumed.
  ConnectionCore(std::string serviceName, asio::any_io_executor executor, Connector connector);
  // A service's end of an accepted socket; checks each read's sender against the peer.
  ConnectionCore(std::string serviceName, asio::any_io_executor executor, UniqueFd socket);
  ~ConnectionCore();

  Connection::Id id() const { return id_; }
  Role role() const { return role_; }
  const std::string& serviceName() const { return serviceName_; }

  void setRemoteObjectInterface(Interface interface);
  void setExportedInterface(Interface interface);
  void setExportedObject(std::shared_ptr<ExportedObject> object);
  void setInterruptionHandler(std::function<void()> handler);
  void setInvalidationHandler(std::function<void()> handler);
  void setPeerCheck(PeerCheck check);
  const Interface* remoteObjectInterface() const;

  bool isResumed() const;
  void resume();
  void invalidate();
  void send(std::size_t selector, std::vector<Value> arguments, ReplyHandler onReply, ErrorHandler onError);

 private:
  enum class End { none, interrupted, invalidated };
  struct Pending {
    std::size_t selector;
    ReplyHandler onReply;
    ErrorHandler onError;
  };

  // Executor only.
  void start(UniqueFd socket);
  void waitReadable();
  void readAvailable();
  bool senderIsPeer(const msghdr& message) const;
  void handleFrame(std::span<const std::byte> frame);
  void handleReply(std::uint64_t serial, std::span<const std::byte> body);
  void handleCall(std::uint64_t serial, std::span<const std::byte> body);
  void writeNext();
  void peerClosed();
  void violation(const Status& why);
  void end(End kind);

  void sendReply(std::uint64_t serial, std::vector<Value> arguments);
  // With mutex_ held. True when the writer must be started, which the caller does by
  // startWriter() once it has let go of mutex_.
  [[nodiscard]] bool enqueue(OutgoingFrame frame);
  void startWriter();
  Error endError(End kind) const;
  const Interface* ownInterface() const;

  const Connection::Id id_;
  const Role role_;
  const std::string serviceName_;
  const asio::any_io_executor executor_;
  Connector connector_;
  UniqueFd acceptedSocket_;

  mutable std::mutex mutex_;
  // Set before resume, read-only afterwards.
  std::optional<Interface> remote_;
  std::optional<Interface> exported_;
  std::shared_ptr<ExportedObject> exportedObject_;
  std::function<void()> interruptionHandler_;
  std::function<void()> invalidationHandler_;
  PeerCheck peerCheck_;
  // Guarded by mutex_.
  bool resumed_ = false;
  End ended_ = End::none;
  bool open_ = false;     // the socket takes writes
  bool writing_ = false;  // an async_write is in flight, or about to be
  std::deque<OutgoingFrame> queue_;
  std::map<std::uint64_t, Pending> pending_;
  std::uint64_t nextSerial_ = 1;

  // Executor only.
  std::optional<asio::local::stream_protocol::socket> socket_;
  bool helloReceived_ = false;
  std::optional<ucred> peer_;  // the admitted peer, for a service
  std::array<std::byte, kFrameLengthBytes> prefix_{};
  std::vector<std::byte> frame_;
  std::size_t have_ = 0;
  bool inPrefix_ = true;
};

}  // namespace quorvel::ipc
