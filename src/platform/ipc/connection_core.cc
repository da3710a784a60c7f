#include "platform/ipc/connection_core.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstring>

#include <asio/post.hpp>
#include <asio/write.hpp>

#include "platform/base/posix_error.h"
#include "platform/base/secure_wipe.h"
#include "platform/ipc/connection_error.h"
#include "platform/ipc/ipc_log.h"
#include "platform/ipc/launcher_thread.h"

namespace quorvel::ipc {

namespace {

std::atomic<Connection::Id> nextConnectionId{1};
thread_local std::optional<Connection::Id> currentConnection;

// Large frames (audio) should not pin their buffer for the life of the connection.
constexpr std::size_t kKeptFrameCapacity = 1 << 20;

class CurrentScope {
 public:
  explicit CurrentScope(Connection::Id id) : saved_(currentConnection) { currentConnection = id; }
  ~CurrentScope() { currentConnection = saved_; }
  CurrentScope(const CurrentScope&) = delete;
  CurrentScope& operator=(const CurrentScope&) = delete;

 private:
  std::optional<Connection::Id> saved_;
};

}  // namespace

std::optional<Connection::Id> Connection::current() { return currentConnection; }

ConnectionCore::ConnectionCore(std::string serviceName, asio::any_io_executor executor, Connector connector)
    : id_(nextConnectionId++),
      role_(Role::client),
      serviceName_(std::move(serviceName)),
      executor_(std::move(executor)),
      connector_(std::move(connector)) {}

ConnectionCore::ConnectionCore(std::string serviceName, asio::any_io_executor executor, UniqueFd socket)
    : id_(nextConnectionId++),
      role_(Role::service),
      serviceName_(std::move(serviceName)),
      executor_(std::move(executor)),
      acceptedSocket_(std::move(socket)) {}

ConnectionCore::~ConnectionCore() {
  // A partly read frame may be left in the read buffer, and it may hold audio.
  secureWipe(frame_.data(), frame_.size());
}

void ConnectionCore::setRemoteObjectInterface(Interface interface) {
  std::lock_guard lock(mutex_);
  if (!resumed_) remote_ = std::move(interface);
}
void ConnectionCore::setExportedInterface(Interface interface) {
  std::lock_guard lock(mutex_);
  if (!resumed_) exported_ = std::move(interface);
}
void ConnectionCore::setExportedObject(std::shared_ptr<ExportedObject> object) {
  std::lock_guard lock(mutex_);
  if (!resumed_) exportedObject_ = std::move(object);
}
void ConnectionCore::setInterruptionHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  if (!resumed_) interruptionHandler_ = std::move(handler);
}
void ConnectionCore::setInvalidationHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  if (!resumed_) invalidationHandler_ = std::move(handler);
}
void ConnectionCore::setPeerCheck(PeerCheck check) {
  std::lock_guard lock(mutex_);
  if (!resumed_) peerCheck_ = std::move(check);
}

const Interface* ConnectionCore::remoteObjectInterface() const {
  std::lock_guard lock(mutex_);
  return remote_ ? &*remote_ : nullptr;
}

bool ConnectionCore::isResumed() const {
  std::lock_guard lock(mutex_);
  return resumed_;
}

const Interface* ConnectionCore::ownInterface() const {
  const auto& own = role_ == Role::client ? remote_ : exported_;
  return own ? &*own : nullptr;
}

void ConnectionCore::resume() {
  {
    std::lock_guard lock(mutex_);
    if (resumed_) return;
    resumed_ = true;
    if (ended_ != End::none) return;
  }
  auto self = shared_from_this();
  if (role_ == Role::service) {
    asio::post(executor_, [self] { self->start(std::move(self->acceptedSocket_)); });
    return;
  }
  LauncherThread::instance().post([self] {
    auto socket = std::make_shared<Result<UniqueFd>>(self->connector_(self->serviceName_));
    asio::post(self->executor_, [self, socket] {
      if (!socket->isOk()) {
        ipcLogger().error("cannot connect to %{public}s: %{public}s", self->serviceName_,
                          socket->status().message());
        self->end(End::invalidated);
        return;
      }
      self->start(std::move(*socket).value());
    });
  });
}

void ConnectionCore::invalidate() {
  asio::post(executor_, [self = shared_from_this()] { self->end(End::invalidated); });
}

void ConnectionCore::send(std::size_t selector, std::vector<Value> arguments, ReplyHandler onReply,
                          ErrorHandler onError) {
  std::unique_lock lock(mutex_);
  const Selector* s = remote_ ? remote_->selector(selector) : nullptr;
  assert(s != nullptr && s->arguments.size() == arguments.size() && "message outside the remote interface");
  const bool expectsReply = s != nullptr && s->expectsReply();
  if (ended_ != End::none || s == nullptr) {
    const Error error = endError(s == nullptr ? End::invalidated : ended_);
    lock.unlock();
    if (expectsReply && onError) asio::post(executor_, [onError, error] { onError(error); });
    return;
  }
  const std::uint64_t serial = nextSerial_++;
  if (expectsReply) pending_.emplace(serial, Pending{selector, std::move(onReply), std::move(onError)});
  const bool start =
      enqueue(encodeCall(serial, CallMessage{static_cast<std::uint16_t>(selector), expectsReply, std::move(arguments)}));
  lock.unlock();
  if (start) startWriter();
}

void ConnectionCore::sendReply(std::uint64_t serial, std::vector<Value> arguments) {
  std::unique_lock lock(mutex_);
  if (ended_ != End::none) return;
  const bool start = enqueue(encodeReply(serial, arguments));
  lock.unlock();
  if (start) startWriter();
}

bool ConnectionCore::enqueue(OutgoingFrame frame) {
  queue_.push_back(std::move(frame));
  if (!open_ || writing_) return false;
  writing_ = true;
  return true;
}

void ConnectionCore::startWriter() {
  // Posted without mutex_ held: the executor's thread takes it first thing in writeNext.
  asio::post(executor_, [self = shared_from_this()] { self->writeNext(); });
}

Error ConnectionCore::endError(End kind) const {
  return kind == End::interrupted ? connectionInterruptedError(serviceName_) : connectionInvalidatedError(serviceName_);
}

void ConnectionCore::start(UniqueFd socket) {
  {
    std::lock_guard lock(mutex_);
    if (ended_ != End::none) return;
  }
  const int fd = socket.get();
  asio::error_code ec;
  socket_.emplace(executor_);
  socket_->assign(asio::local::stream_protocol(), socket.release(), ec);
  if (!ec) socket_->native_non_blocking(true, ec);
  if (ec) {
    violation(Status(StatusCode::internal, ec.message()));
    return;
  }
  if (role_ == Role::service) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
      violation(posixError("SO_PEERCRED", errno));
      return;
    }
    peer_ = cred;
  }
  if (peerCheck_) {
    if (Status admitted = peerCheck_(fd); !admitted.isOk()) {
      ipcLogger().error("peer of %{public}s refused: %{public}s", serviceName_, admitted.message());
      end(End::invalidated);
      return;
    }
  }
  const Interface* own = ownInterface();
  if (own == nullptr) {
    violation(Status(StatusCode::failedPrecondition, "no interface set"));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    queue_.push_front(encodeHello(Hello{own->protocolName(), kWireVersion}));
    open_ = true;
    writing_ = true;
  }
  writeNext();
  waitReadable();
}

void ConnectionCore::writeNext() {
  // Every frame queued so far goes in one gathered write, so that a burst (an append and the
  // call after it) reaches the peer in one wake-up rather than one per frame.
  std::vector<asio::const_buffer> buffers;
  std::size_t frames = 0;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty() || !open_) {
      writing_ = false;
      return;
    }
    for (const OutgoingFrame& frame : queue_) {
      for (auto segment : frame.segments()) buffers.emplace_back(segment.data(), segment.size());
    }
    frames = queue_.size();
  }
  asio::async_write(*socket_, buffers, [self = shared_from_this(), frames](const asio::error_code& ec, std::size_t) {
    if (ec) {
      {
        std::lock_guard lock(self->mutex_);
        self->writing_ = false;
        if (self->ended_ != End::none) self->queue_.clear();
      }
      if (ec != asio::error::operation_aborted) self->peerClosed();
      return;
    }
    bool more = false;
    {
      std::lock_guard lock(self->mutex_);
      self->queue_.erase(self->queue_.begin(), self->queue_.begin() + static_cast<std::ptrdiff_t>(frames));
      more = !self->queue_.empty() && self->open_;
      if (!more) self->writing_ = false;
    }
    if (more) self->writeNext();
  });
}

void ConnectionCore::waitReadable() {
  socket_->async_wait(asio::socket_base::wait_read, [self = shared_from_this()](const asio::error_code& ec) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      self->peerClosed();
      return;
    }
    self->readAvailable();
  });
}

bool ConnectionCore::senderIsPeer(const msghdr& message) const {
  if (message.msg_flags & MSG_CTRUNC) return false;
  for (const cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(const_cast<msghdr*>(&message), const_cast<cmsghdr*>(c))) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len == CMSG_LEN(sizeof(ucred))) {
      ucred sender{};
      std::memcpy(&sender, CMSG_DATA(c), sizeof sender);
      return sender.pid == peer_->pid && sender.uid == peer_->uid;
    }
  }
  return false;
}

void ConnectionCore::readAvailable() {
  const int fd = socket_->native_handle();
  for (;;) {
    std::byte* target = inPrefix_ ? prefix_.data() + have_ : frame_.data() + have_;
    const std::size_t want = (inPrefix_ ? prefix_.size() : frame_.size()) - have_;
    iovec io{target, want};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(ucred))> control{};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    if (peer_) {
      message.msg_control = control.data();
      message.msg_controllen = control.size();
    }
    const ssize_t n = recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      peerClosed();
      return;
    }
    if (n == 0) {
      peerClosed();
      return;
    }
    if (peer_ && !senderIsPeer(message)) {
      violation(Status(StatusCode::permissionDenied, "data from a process other than the admitted peer"));
      return;
    }
    have_ += static_cast<std::size_t>(n);
    if (inPrefix_) {
      if (have_ < prefix_.size()) continue;
      auto length = frameLength(prefix_);
      if (!length.isOk()) {
        violation(length.status());
        return;
      }
      frame_.resize(*length);
      inPrefix_ = false;
      have_ = 0;
      continue;
    }
    if (have_ < frame_.size()) continue;
    handleFrame(frame_);
    secureWipe(frame_.data(), frame_.size());
    if (frame_.capacity() > kKeptFrameCapacity) std::vector<std::byte>().swap(frame_);
    inPrefix_ = true;
    have_ = 0;
    std::lock_guard lock(mutex_);
    if (ended_ != End::none) return;
  }
  waitReadable();
}

void ConnectionCore::handleFrame(std::span<const std::byte> frame) {
  auto head = parseFrame(frame);
  if (!head.isOk()) {
    violation(head.status());
    return;
  }
  if (!helloReceived_) {
    if (head->type != FrameType::hello) {
      violation(Status(StatusCode::dataLoss, "first frame is not a hello"));
      return;
    }
    auto hello = decodeHello(head->body);
    if (!hello.isOk()) {
      violation(hello.status());
      return;
    }
    if (hello->protocolName != ownInterface()->protocolName() || hello->version != kWireVersion) {
      violation(Status(StatusCode::failedPrecondition, "the peer speaks another protocol"));
      return;
    }
    helloReceived_ = true;
    return;
  }
  switch (head->type) {
    case FrameType::reply:
      if (role_ == Role::client) return handleReply(head->serial, head->body);
      break;
    case FrameType::call:
      if (role_ == Role::service) return handleCall(head->serial, head->body);
      break;
    case FrameType::hello:
      break;
  }
  violation(Status(StatusCode::dataLoss, "unexpected frame"));
}

void ConnectionCore::handleReply(std::uint64_t serial, std::span<const std::byte> body) {
  std::optional<Pending> found;
  {
    std::lock_guard lock(mutex_);
    if (auto it = pending_.find(serial); it != pending_.end()) {
      found = std::move(it->second);
      pending_.erase(it);
    }
  }
  if (!found) {
    violation(Status(StatusCode::dataLoss, "reply to no pending call"));
    return;
  }
  Pending& pending = *found;
  auto values = decodeReply(body, *remote_->selector(pending.selector));
  if (values.isOk() && pending.onReply(*values)) return;
  if (pending.onError) pending.onError(replyInvalidError());
  violation(values.isOk() ? Status(StatusCode::dataLoss, "reply does not fit its types") : values.status());
}

void ConnectionCore::handleCall(std::uint64_t serial, std::span<const std::byte> body) {
  auto call = decodeCall(body, *exported_);
  if (!call.isOk()) {
    violation(call.status());
    return;
  }
  if (!exportedObject_) {
    violation(Status(StatusCode::failedPrecondition, "no exported object"));
    return;
  }
  IncomingCall incoming{call->selector, std::move(call->arguments), std::nullopt};
  if (call->expectsReply) {
    std::weak_ptr<ConnectionCore> weak = shared_from_this();
    const std::size_t arity = exported_->selector(call->selector)->reply->size();
    incoming.reply.emplace(
        [weak, serial](std::vector<Value> values) {
          if (auto self = weak.lock()) self->sendReply(serial, std::move(values));
        },
        arity);
  }
  CurrentScope scope(id_);
  exportedObject_->dispatch(std::move(incoming));
}

void ConnectionCore::peerClosed() {
  // Before the peer's hello nothing was established; on the service side every end counts as
  // an invalidation.
  end(role_ == Role::client && helloReceived_ ? End::interrupted : End::invalidated);
}

void ConnectionCore::violation(const Status& why) {
  ipcLogger().error("connection to %{public}s closed: %{public}s", serviceName_, why.message());
  end(End::invalidated);
}

void ConnectionCore::end(End kind) {
  std::function<void()> handler;
  std::map<std::uint64_t, Pending> pending;
  std::shared_ptr<ExportedObject> exported;
  End ended;
  {
    std::lock_guard lock(mutex_);
    if (ended_ != End::none) {
      // An invalidate() after an interruption still owes the invalidation handler.
      if (kind == End::invalidated) handler = std::exchange(invalidationHandler_, nullptr);
    } else {
      ended_ = kind;
      open_ = false;
      if (!writing_) queue_.clear();
      pending = std::move(pending_);
      pending_.clear();
      exported = std::move(exportedObject_);
      peerCheck_ = nullptr;
      handler = kind == End::interrupted ? std::exchange(interruptionHandler_, nullptr)
                                         : std::exchange(invalidationHandler_, nullptr);
      if (kind == End::invalidated) interruptionHandler_ = nullptr;
    }
    ended = ended_;
  }
  if (socket_) {
    asio::error_code ignored;
    socket_->close(ignored);
  }
  if (handler) handler();
  const Error error = endError(ended);
  for (auto& [serial, p] : pending) {
    if (p.onError) p.onError(error);
  }
}

}  // namespace quorvel::ipc
