#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/local/stream_protocol.hpp>

#include "platform/base/unique_fd.h"
#include "platform/ipc/connection.h"
#include "platform/ipc/frame_reader.h"
#include "platform/ipc/receive_budget.h"
#include "platform/ipc/refusal_log.h"
#include "platform/ipc/reply_table.h"
#include "platform/ipc/wire_format.h"

namespace quorvel::ipc {

// The state and I/O of one connection, behind Connection: its lifecycle (connect, admission,
// handshake, open, end), with the frames read by a FrameReader and the replies due kept in a
// ReplyTable. Runs on one executor (the client IPC thread, or a listener's thread); public
// members may be called from any thread. Kept alive by its pending I/O until it has ended.
class ConnectionCore : public std::enable_shared_from_this<ConnectionCore> {
 public:
  enum class Role { client, service };

  // A client: `connector` opens the socket when resumed, and again (a few times) when the
  // connection ends before its handshake, as it does when a dying service had taken it. The
  // peer check runs after each, on the connector's thread; then every read must come from the
  // process it checked, the one that listened.
  ConnectionCore(std::string serviceName, asio::any_io_executor executor, Connector connector);
  // A service's end of an accepted socket. The peer check runs on `admissions`; then every read
  // must come from the admitted process. Refusals go to `refusals`, shared by the service's
  // connections. `settled` runs once on the executor when no check runs or waits for it any more:
  // its verdict is in, or the connection ended before one was asked for.
  ConnectionCore(std::string serviceName, asio::any_io_executor executor, UniqueFd socket,
                 asio::any_io_executor admissions, std::shared_ptr<RefusalLog> refusals,
                 std::function<void()> settled);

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

  std::size_t pendingBytes() const { return budget_->held(); }
  std::size_t peakPendingBytes() const { return budget_->peak(); }

  // A client's connection attempts before it gives up on a service that ends every connection
  // before the handshake.
  static constexpr int kConnectAttempts = 3;

 private:
  // refused: invalidated because the peer is not the process it must be.
  enum class End { none, interrupted, invalidated, refused };

  // Executor only.
  void connect();
  // `serviceVerdict`: a client's check of the service behind `socket`, made on the launcher's
  // thread; ok on the service side, which runs its own check from here.
  void start(UniqueFd socket, const Status& serviceVerdict);
  // Every read from `fd` must then come from the process at its other end (SO_PEERCRED).
  Status readOnlyFromPeer(int fd);
  void admitted(const Status& verdict);
  void settle();
  void waitReadable();
  void readAvailable();
  void resumeReading();
  void handleFrame(const Data& frame);
  void handleHello(const Data& body);
  void handleReply(std::uint64_t serial, const Data& body);
  void handleCall(std::uint64_t serial, const Data& body);
  // A frame that found no memory: a service answers the call it carried and goes on.
  void handleLost(std::span<const std::byte> head, const Status& why);
  // The reply to call `serial` of `selector`, which expects one.
  ReplySender replySender(std::uint64_t serial, std::size_t selector);
  void openForWrites(OutgoingFrame hello);
  void writeNext();
  void peerClosed();
  void violation(const Status& why);
  // Logs the refusal, once, and ends the connection.
  void refuse(const Status& why);
  void end(End kind);

  void sendReply(std::uint64_t serial, std::vector<Value> arguments);
  // With mutex_ held. True when the writer must be started, which the caller does by
  // startWriter() once it has let go of mutex_.
  [[nodiscard]] bool enqueue(OutgoingFrame frame);
  // With mutex_ held, the connection open and nothing queued or being written: writes what the
  // socket takes now, from the calling thread. Returns the bytes written.
  std::size_t writeNow(const OutgoingFrame& frame);
  void startWriter();
  Error endError(End kind) const;
  const Interface* ownInterface() const;

  const Connection::Id id_;
  const Role role_;
  const std::string serviceName_;
  const asio::any_io_executor executor_;
  const asio::any_io_executor admissions_;
  Connector connector_;
  UniqueFd acceptedSocket_;
  const std::shared_ptr<ReceiveBudget> budget_;
  const std::shared_ptr<RefusalLog> refusals_;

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
  bool open_ = false;     // the handshake is done on our side: the socket takes calls and replies
  bool writing_ = false;  // an async_write is in flight, or about to be
  int writeFd_ = -1;      // the socket while open_: valid until end() has taken mutex_
  std::deque<OutgoingFrame> queue_;
  std::size_t frontWritten_ = 0;  // bytes of queue_.front() a direct write already sent
  ReplyTable replies_;

  // Executor only.
  std::optional<asio::local::stream_protocol::socket> socket_;
  std::optional<FrameReader> reader_;
  bool readPaused_ = false;
  // While reading waits for room, no I/O of its own keeps the connection alive: this does.
  std::shared_ptr<ConnectionCore> pausedSelf_;
  bool helloReceived_ = false;
  int attempts_ = 0;
  std::function<void()> settled_;  // until it has run
  bool checking_ = false;          // a service's peer check was asked for and has not answered
  Challenge challenge_{};  // a service's, sent in its hello
};

}  // namespace quorvel::ipc
