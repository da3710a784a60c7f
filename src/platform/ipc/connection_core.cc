#include "platform/ipc/connection_core.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>

#include <asio/post.hpp>
#include <asio/write.hpp>

#include "platform/base/posix_error.h"
#include "platform/ipc/challenge.h"
#include "platform/ipc/connection_error.h"
#include "platform/ipc/ipc_log.h"
#include "platform/ipc/launcher_thread.h"
#include "platform/ipc/socket_address.h"

namespace quorvel::ipc {

namespace {

std::atomic<Connection::Id> nextConnectionId{1};
thread_local std::optional<Connection::Id> currentConnection;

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
      connector_(std::move(connector)),
      budget_(std::make_shared<ReceiveBudget>()),
      refusals_(std::make_shared<RefusalLog>(serviceName_)) {}

ConnectionCore::ConnectionCore(std::string serviceName, asio::any_io_executor executor, UniqueFd socket,
                               asio::any_io_executor admissions, std::shared_ptr<RefusalLog> refusals,
                               std::function<void()> settled)
    : id_(nextConnectionId++),
      role_(Role::service),
      serviceName_(std::move(serviceName)),
      executor_(std::move(executor)),
      admissions_(std::move(admissions)),
      acceptedSocket_(std::move(socket)),
      budget_(std::make_shared<ReceiveBudget>()),
      refusals_(std::move(refusals)),
      settled_(std::move(settled)) {}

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
  std::weak_ptr<ConnectionCore> weak = shared_from_this();
  budget_->setOnRoom([weak] {
    if (auto self = weak.lock()) asio::post(self->executor_, [self] { self->resumeReading(); });
  });
  auto self = shared_from_this();
  if (role_ == Role::service) {
    asio::post(executor_, [self] { self->start(std::move(self->acceptedSocket_), Status::ok()); });
    return;
  }
  asio::post(executor_, [self] { self->connect(); });
}

void ConnectionCore::connect() {
  ++attempts_;
  // The service is checked where it was reached: a check may hash files, and this executor
  // serves every connection of the process meanwhile.
  LauncherThread::instance().post([self = shared_from_this(), check = peerCheck_] {
    auto socket = std::make_shared<Result<UniqueFd>>(self->connector_(self->serviceName_));
    auto verdict = std::make_shared<Status>(socket->isOk() && check ? check((*socket)->get()) : Status::ok());
    asio::post(self->executor_, [self, socket, verdict] {
      if (!socket->isOk()) {
        ipcLogger().error("cannot connect to %{public}s: %{public}s", self->serviceName_,
                          socket->status().message());
        self->end(End::invalidated);
        return;
      }
      self->start(std::move(*socket).value(), *verdict);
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
  std::optional<ReplyTable::Pending> pending;
  if (expectsReply) pending = ReplyTable::Pending{selector, std::move(onReply), std::move(onError)};
  const std::uint64_t serial = replies_.add(std::move(pending));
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
  if (open_ && !writing_ && queue_.empty()) {
    // A hop to the executor's thread would cost a small call more than its write does.
    const std::size_t written = writeNow(frame);
    if (written == frame.size()) return false;
    frontWritten_ = written;
  }
  queue_.push_back(std::move(frame));
  if (!open_ || writing_) return false;
  writing_ = true;
  return true;
}

std::size_t ConnectionCore::writeNow(const OutgoingFrame& frame) {
  std::vector<iovec> pieces;
  for (auto segment : frame.segments()) {
    pieces.push_back({const_cast<std::byte*>(segment.data()), segment.size()});
  }
  msghdr message{};
  message.msg_iov = pieces.data();
  message.msg_iovlen = pieces.size();
  for (;;) {
    const ssize_t n = sendmsg(writeFd_, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return static_cast<std::size_t>(n);
    // A full socket or a failure: the executor's writer waits, or finds the failure and ends.
    if (errno != EINTR) return 0;
  }
}

void ConnectionCore::startWriter() {
  // Posted without mutex_ held: the executor's thread takes it first thing in writeNext.
  asio::post(executor_, [self = shared_from_this()] { self->writeNext(); });
}

Error ConnectionCore::endError(End kind) const {
  switch (kind) {
    case End::interrupted: return connectionInterruptedError(serviceName_);
    case End::refused: return peerRefusedError(serviceName_);
    case End::none:
    case End::invalidated: break;
  }
  return connectionInvalidatedError(serviceName_);
}

void ConnectionCore::start(UniqueFd socket, const Status& serviceVerdict) {
  {
    std::lock_guard lock(mutex_);
    if (ended_ != End::none) return;
  }
  const Interface* own = ownInterface();
  if (own == nullptr) {
    violation(Status(StatusCode::failedPrecondition, "no interface set"));
    return;
  }
  // The limit for everything after the peer's hello; the hello itself is smaller.
  budget_->setLimit(2 * own->maxFrameBytes());
  reader_.emplace(budget_);
  helloReceived_ = false;
  const int fd = socket.get();
  asio::error_code ec;
  socket_.emplace(executor_);
  socket_->assign(asio::local::stream_protocol(), socket.release(), ec);
  if (!ec) socket_->native_non_blocking(true, ec);
  if (ec) {
    violation(Status(StatusCode::internal, ec.message()));
    return;
  }
  // A service that ended before it could be checked is one that ends before the handshake: once
  // its end reaches the socket (its listener closed, so that the next attempt starts a new
  // service), connect again. Nothing on the socket is read.
  if (role_ == Role::client && serviceVerdict.code() == StatusCode::unavailable) {
    socket_->async_wait(asio::socket_base::wait_read, [self = shared_from_this()](const asio::error_code& ec) {
      if (ec != asio::error::operation_aborted) self->peerClosed();
    });
    return;
  }
  if (const Status bound = readOnlyFromPeer(fd); !bound.isOk()) {
    violation(bound);
    return;
  }
  if (role_ == Role::client) {
    // Checked before anything is read; then it waits for the service's hello before it sends
    // anything.
    admitted(serviceVerdict);
    return;
  }
  if (!peerCheck_) {
    admitted(Status::ok());
    return;
  }
  // A peer that has shut its end can never answer the challenge: not worth a check, nor a line
  // in the log (a storm of connections that close at once costs only their accept).
  pollfd hangUp{fd, POLLRDHUP, 0};
  if (poll(&hangUp, 1, 0) == 1 && (hangUp.revents & (POLLRDHUP | POLLHUP)) != 0) {
    end(End::invalidated);
    return;
  }
  // An admission may take seconds: it runs elsewhere, on a copy of the descriptor, so that it
  // cannot look at another socket that took this number after the connection ended.
  auto copy = std::make_shared<UniqueFd>(fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy->isValid()) {
    violation(posixError("dup", errno));
    return;
  }
  checking_ = true;
  asio::post(admissions_, [self = shared_from_this(), check = peerCheck_, copy] {
    auto verdict = std::make_shared<Status>(check(copy->get()));
    copy->reset();
    asio::post(self->executor_, [self, verdict] { self->admitted(*verdict); });
  });
}

Status ConnectionCore::readOnlyFromPeer(int fd) {
  // The peer is the process that connected, or on a client the one that listened: the process
  // a check looks at. Bytes written by any other (a child that kept the socket, a process it was
  // passed to) end the connection. Before the first read, so before the peer's hello.
  QUORVEL_RETURN_IF_ERROR(passCredentials(fd));
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return posixError("SO_PEERCRED", errno);
  reader_->expectSender(cred);
  return Status::ok();
}

void ConnectionCore::settle() {
  if (auto settled = std::exchange(settled_, nullptr)) settled();
}

void ConnectionCore::admitted(const Status& verdict) {
  checking_ = false;
  settle();
  {
    std::lock_guard lock(mutex_);
    if (ended_ != End::none) return;
  }
  if (!verdict.isOk()) {
    refuse(verdict);
    return;
  }
  if (role_ == Role::service) {
    auto challenge = freshChallenge();
    if (!challenge.isOk()) {
      violation(challenge.status());
      return;
    }
    challenge_ = *challenge;
    openForWrites(encodeHello(Hello{exported_->protocolName(), kWireVersion, challenge_}));
  }
  waitReadable();
}

void ConnectionCore::openForWrites(OutgoingFrame hello) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_front(std::move(hello));
    open_ = true;
    writeFd_ = socket_->native_handle();
    if (writing_) return;
    writing_ = true;
  }
  writeNext();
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
    std::size_t skip = frontWritten_;
    for (const OutgoingFrame& frame : queue_) {
      for (auto segment : frame.segments()) {
        const std::size_t skipped = std::min(skip, segment.size());
        skip -= skipped;
        if (skipped < segment.size()) buffers.emplace_back(segment.data() + skipped, segment.size() - skipped);
      }
    }
    frames = queue_.size();
  }
  asio::async_write(*socket_, buffers, [self = shared_from_this(), frames](const asio::error_code& ec, std::size_t) {
    if (ec) {
      {
        std::lock_guard lock(self->mutex_);
        self->writing_ = false;
        if (self->ended_ != End::none) {
          self->queue_.clear();
          self->frontWritten_ = 0;
        }
      }
      if (ec != asio::error::operation_aborted) self->peerClosed();
      return;
    }
    bool more = false;
    {
      std::lock_guard lock(self->mutex_);
      self->queue_.erase(self->queue_.begin(), self->queue_.begin() + static_cast<std::ptrdiff_t>(frames));
      self->frontWritten_ = 0;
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

void ConnectionCore::resumeReading() {
  if (!readPaused_) return;
  readPaused_ = false;
  const std::shared_ptr<ConnectionCore> self = std::move(pausedSelf_);
  readAvailable();
}

void ConnectionCore::readAvailable() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (ended_ != End::none) return;
    }
    FrameReader::Outcome outcome = reader_->read(socket_->native_handle());
    switch (outcome.kind) {
      case FrameReader::Kind::frame:
        handleFrame(outcome.frame);
        continue;
      case FrameReader::Kind::wouldBlock:
        waitReadable();
        return;
      case FrameReader::Kind::held:
        readPaused_ = true;  // until the budget has room again
        pausedSelf_ = shared_from_this();
        return;
      case FrameReader::Kind::closed:
        peerClosed();
        return;
      case FrameReader::Kind::violation:
        violation(outcome.why);
        return;
      case FrameReader::Kind::foreign:
        refuse(outcome.why);
        return;
      case FrameReader::Kind::lost:
        handleLost(outcome.head, outcome.why);
        continue;
    }
  }
}

void ConnectionCore::handleFrame(const Data& frame) {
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
    handleHello(head->body);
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

void ConnectionCore::handleHello(const Data& body) {
  auto hello = decodeHello(body);
  if (!hello.isOk()) {
    violation(hello.status());
    return;
  }
  const Interface& own = *ownInterface();
  if (hello->protocolName != own.protocolName() || hello->version != kWireVersion) {
    violation(Status(StatusCode::failedPrecondition, "the peer speaks another protocol"));
    return;
  }
  if (role_ == Role::service && !answers(hello->challenge, challenge_)) {
    violation(Status(StatusCode::permissionDenied, "the first frame does not answer the challenge"));
    return;
  }
  helloReceived_ = true;
  reader_->setMaxFrameBytes(own.maxFrameBytes());
  // The client answers the challenge before anything it has queued.
  if (role_ == Role::client) openForWrites(encodeHello(Hello{own.protocolName(), kWireVersion, hello->challenge}));
}

void ConnectionCore::handleReply(std::uint64_t serial, const Data& body) {
  std::optional<ReplyTable::Pending> found;
  {
    std::lock_guard lock(mutex_);
    found = replies_.take(serial);
  }
  if (!found) {
    violation(Status(StatusCode::dataLoss, "reply to no pending call"));
    return;
  }
  ReplyTable::Pending& pending = *found;
  auto values = decodeReply(body, *remote_->selector(pending.selector), remote_->maxDataBytes());
  if (values.isOk() && pending.onReply(*values)) return;
  if (pending.onError) pending.onError(replyInvalidError());
  violation(values.isOk() ? Status(StatusCode::dataLoss, "reply does not fit its types") : values.status());
}

void ConnectionCore::handleCall(std::uint64_t serial, const Data& body) {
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
  if (call->expectsReply) incoming.reply.emplace(replySender(serial, call->selector));
  CurrentScope scope(id_);
  exportedObject_->dispatch(std::move(incoming));
}

ReplySender ConnectionCore::replySender(std::uint64_t serial, std::size_t selector) {
  std::weak_ptr<ConnectionCore> weak = shared_from_this();
  return ReplySender(
      [weak, serial](std::vector<Value> values) {
        if (auto self = weak.lock()) self->sendReply(serial, std::move(values));
      },
      exported_->selector(selector)->reply->size());
}

void ConnectionCore::handleLost(std::span<const std::byte> head, const Status& why) {
  // Only a service's calls are answered so; anything else ends the connection as it would have.
  if (role_ != Role::service || !helloReceived_ || !exportedObject_) {
    violation(why);
    return;
  }
  auto call = decodeCallHead(head, *exported_);
  if (!call.isOk()) {
    violation(call.status());
    return;
  }
  ipcLogger().error("a call to %{public}s was dropped: %{public}s", serviceName_, why.message());
  std::optional<ReplySender> reply;
  if (call->expectsReply) reply.emplace(replySender(call->serial, call->selector));
  CurrentScope scope(id_);
  exportedObject_->lost(call->selector, std::move(reply), why);
}

void ConnectionCore::peerClosed() {
  if (role_ == Role::client && !helloReceived_ && attempts_ < kConnectAttempts) {
    // Ended before the service's hello: a service that was ending (a crash, its idle exit) took
    // the connection, or one refused us. Either way try again, which starts the service anew
    // when nothing listens any more.
    {
      std::lock_guard lock(mutex_);
      if (ended_ != End::none) return;
    }
    ipcLogger().notice("connection to %{public}s ended before its handshake; connecting again", serviceName_);
    asio::error_code ignored;
    socket_->close(ignored);
    socket_.reset();
    reader_.reset();
    readPaused_ = false;
    pausedSelf_.reset();
    connect();
    return;
  }
  // Before the peer's hello nothing was established; on the service side every end counts as
  // an invalidation.
  end(role_ == Role::client && helloReceived_ ? End::interrupted : End::invalidated);
}

void ConnectionCore::violation(const Status& why) {
  ipcLogger().error("connection to %{public}s closed: %{public}s", serviceName_, why.message());
  end(End::invalidated);
}

void ConnectionCore::refuse(const Status& why) {
  refusals_->refused(why);
  end(End::refused);
}

void ConnectionCore::end(End kind) {
  std::function<void()> handler;
  std::map<std::uint64_t, ReplyTable::Pending> pending;
  std::shared_ptr<ExportedObject> exported;
  End ended;
  {
    std::lock_guard lock(mutex_);
    if (ended_ != End::none) {
      // An invalidate() after an interruption still owes the invalidation handler.
      if (kind != End::interrupted) handler = std::exchange(invalidationHandler_, nullptr);
    } else {
      ended_ = kind;
      open_ = false;
      writeFd_ = -1;
      if (!writing_) {
        queue_.clear();
        frontWritten_ = 0;
      }
      pending = replies_.takeAll();
      exported = std::move(exportedObject_);
      peerCheck_ = nullptr;
      handler = kind == End::interrupted ? std::exchange(interruptionHandler_, nullptr)
                                         : std::exchange(invalidationHandler_, nullptr);
      if (kind != End::interrupted) interruptionHandler_ = nullptr;
    }
    ended = ended_;
  }
  if (socket_) {
    asio::error_code ignored;
    socket_->close(ignored);
  }
  // Kept alive by whoever called, until this returns.
  pausedSelf_.reset();
  if (!checking_) settle();
  if (handler) handler();
  const Error error = endError(ended);
  for (auto& [serial, p] : pending) {
    if (p.onError) p.onError(error);
  }
}

}  // namespace quorvel::ipc
