/*
 * Serves one service's connections from a single io_context that only the listener thread runs, or
 * the caller of shutDown when no thread was ever started. bind makes a listening Unix socket; an
 * anonymous core has no acceptor and is reached only through makeConnection's socket pairs. resume
 * starts the admission pool and the thread, then the accept loop. Each accepted descriptor becomes
 * a ConnectionCore that the accept handler keeps or drops. Each finished admission lowers the
 * pending count and may restart accepting. invalidate and shutDown close everything on the thread,
 * then join. Posted work holds the core by shared or weak pointer.
 */
#include "platform/ipc/listener.h"

#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <optional>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <fmt/format.h>

#include "platform/base/exception_text.h"
#include "platform/base/posix_error.h"
#include "platform/ipc/connection_core.h"
#include "platform/ipc/ipc_log.h"
#include "platform/ipc/refusal_log.h"
#include "platform/ipc/socket_address.h"
#include "platform/ipc/socket_directory.h"

namespace quorvel::ipc {

// Peer checks that run at once; more wait their turn, each without holding up the others.
constexpr std::size_t kConcurrentAdmissions = 4;

class ListenerCore : public std::enable_shared_from_this<ListenerCore> {
 public:
  explicit ListenerCore(std::string serviceName)
      : serviceName_(std::move(serviceName)), guard_(asio::make_work_guard(io_)) {}

  // Binds, listens and remembers the socket file's inode so that only it is removed later.
  Status bind(const std::string& path) {
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.isValid()) return posixError("socket", errno);
    QUORVEL_RETURN_IF_ERROR(passCredentials(fd.get()));
    const sockaddr_un address = socketAddress(path);
    auto bindOnce = [&] { return ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address); };
    // On EADDRINUSE a live server is told from a leftover file by connecting to it. Only a failed
    // connect removes the file, and the bind is then tried once more.
    if (bindOnce() != 0) {
      if (errno != EADDRINUSE) return posixError(fmt::format("bind \"{}\"", path), errno);
      int err = 0;
      if (connectSocket(path, &err).isOk()) {
        return Status(StatusCode::alreadyExists, fmt::format("another process serves {}", serviceName_));
      }
      QUORVEL_RETURN_IF_ERROR(removeStaleSocket(path));
      if (bindOnce() != 0) return posixError(fmt::format("bind \"{}\"", path), errno);
    }
    struct stat st {};
    // Mode 0600 leaves connecting to the socket's owner. The lstat after it records the inode that
    // closeAll later compares.
    if (chmod(path.c_str(), 0600) != 0 || lstat(path.c_str(), &st) != 0) return posixError("chmod", errno);
    if (listen(fd.get(), SOMAXCONN) != 0) return posixError("listen", errno);
    path_ = path;
    inode_ = st.st_ino;
    // The acceptor owns the descriptor from here on; the UniqueFd gives it up.
    acceptor_.emplace(io_, asio::local::stream_protocol(), fd.release());
    return Status::ok();
  }

  const std::string& serviceName() const { return serviceName_; }
  bool isAnonymous() const { return !acceptor_.has_value(); }

  Listener::Counters counters() const {
    std::lock_guard lock(countersMutex_);
    return counters_;
  }
  std::uint64_t refusals() const { return refusals_->count(); }

  void setAcceptHandler(Listener::AcceptHandler handler) {
    std::lock_guard lock(mutex_);
    // A handler set after resume is silently dropped, so the accepted connections never see a
    // change of handler.
    if (!resumed_) acceptHandler_ = std::move(handler);
  }

  void resume() {
    {
      std::lock_guard lock(mutex_);
      if (resumed_) return;
      resumed_ = true;
    }
    admissions_.emplace(kConcurrentAdmissions);
    // Anonymous sockets queued in waiting_ are accepted before the accept loop starts. Both steps
    // run on the listener thread, the only one that touches waiting_ and acceptor_.
    asio::post(io_, [self = shared_from_this()] {
      for (auto& fd : self->waiting_) self->accepted(std::move(fd));
      self->waiting_.clear();
      self->waitForClient();
    });
    // Capturing `this` holds because the destructor's shutDown joins this thread before the core
    // can go.
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "quorvel.listen");
      // A handler that throws fails only its own work: the loop serves on.
      for (;;) {
        try {
          // run returns only once guard_ is reset and no work remains. After a throw it is entered
          // again, so one failing handler does not stop the service.
          io_.run();
          return;
        } catch (...) {
          ipcLogger().error("a handler of %{public}s failed: %{public}s", serviceName_, currentExceptionText());
        }
      }
    });
  }

  void invalidate() {
    // Posted so that closeAll runs on the listener thread, where acceptor_, connections_ and
    // closed_ live.
    asio::post(io_, [self = shared_from_this()] { self->closeAll(); });
  }

  // Stops the thread once every connection has ended; not on the listener's own thread.
  void shutDown() {
    assert(!thread_.joinable() || thread_.get_id() != std::this_thread::get_id());
    invalidate();
    // Admissions still running post their verdicts to connections that have ended.
    if (admissions_) admissions_->join();
    // Without the guard, the loop ends once the connections' remaining work is done.
    guard_.reset();
    if (thread_.joinable()) {
      thread_.join();
    } else {
      // A listener never resumed has no thread, so the queued work, closeAll included, runs here
      // on the caller's thread.
      io_.run();
    }
  }

  std::shared_ptr<Connection> makeConnection() {
    int pair[2];
    // A failed socketpair is not returned: both ends stay invalid, and the connector then reports
    // unavailable.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      ipcLogger().error("socketpair: %{public}s", posixError("socketpair", errno).message());
      pair[0] = pair[1] = -1;
    }
    UniqueFd serviceEnd(pair[0]);
    auto clientEnd = std::make_shared<UniqueFd>(pair[1]);
    if (serviceEnd.isValid() && !passCredentials(serviceEnd.get()).isOk()) serviceEnd.reset();
    if (serviceEnd.isValid()) {
      asio::post(io_, [self = shared_from_this(), fd = std::make_shared<UniqueFd>(std::move(serviceEnd))] {
        // After closeAll the service end is dropped instead of accepted, so the client end sees it
        // closed.
        if (self->closed_) return;
        if (self->isResumedOnThread()) {
          self->accepted(std::move(*fd));
        } else {
          self->waiting_.push_back(std::move(*fd));
        }
      });
    }
    // The connector hands out the client end. It reports unavailable only when no socket pair
    // could be made.
    Connector connector = [clientEnd](const std::string&) -> Result<UniqueFd> {
      if (!clientEnd->isValid()) return Status(StatusCode::unavailable, "the anonymous listener could not make a socket");
      return std::move(*clientEnd);
    };
    return Connection::forService(serviceName_, std::move(connector));
  }

 private:
  bool isResumedOnThread() {
    std::lock_guard lock(mutex_);
    return resumed_;
  }

  // Accepts while fewer than Listener::kMaxPendingAdmissions connections wait for their
  // admission; at that bound the rest wait in the socket's backlog, holding nothing of ours,
  // until an admission ends.
  void waitForClient() {
    // Does nothing for an anonymous core, after closing, or while accepting is paused at the
    // admission bound.
    if (!acceptor_ || closed_ || waitingForRoom_) return;
    acceptor_->async_wait(asio::socket_base::wait_read, [self = shared_from_this()](const asio::error_code& ec) {
      if (ec || self->closed_) return;
      // Drains every ready connection up to the bound. The listening socket is non-blocking, so
      // accept4 ends the loop with EAGAIN once the backlog is empty.
      while (self->pendingAdmissions() < Listener::kMaxPendingAdmissions) {
        UniqueFd fd(accept4(self->acceptor_->native_handle(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd.isValid()) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          if (errno != EAGAIN && errno != EWOULDBLOCK) {
            ipcLogger().error("accept on %{public}s: %{public}s", self->serviceName_, posixError("accept", errno).message());
          }
          break;
        }
        self->accepted(std::move(fd));
      }
      // For example, at 16 pending admissions it stops without re-arming the wait;
      // admissionSettled re-arms it once one ends.
      if (self->pendingAdmissions() >= Listener::kMaxPendingAdmissions) {
        self->waitingForRoom_ = true;
        return;
      }
      self->waitForClient();
    });
  }

  std::size_t pendingAdmissions() const {
    std::lock_guard lock(countersMutex_);
    return counters_.pendingAdmissions;
  }

  // On the listener's thread, once per accepted connection.
  void admissionSettled() {
    {
      std::lock_guard lock(countersMutex_);
      --counters_.pendingAdmissions;
    }
    // Both the flag and this restart run on the listener thread only, so they need no lock.
    if (waitingForRoom_) {
      waitingForRoom_ = false;
      waitForClient();
    }
  }

  void accepted(UniqueFd fd) {
    {
      std::lock_guard lock(countersMutex_);
      ++counters_.accepted;
      // The pending count is raised before the peak takes it: 3 pending with a peak of 3 becomes 4
      // and 4.
      counters_.peakPendingAdmissions = std::max(counters_.peakPendingAdmissions, ++counters_.pendingAdmissions);
    }
    // The settle callback holds only a weak pointer, so a connection outliving its listener
    // neither keeps the core alive nor calls into it.
    auto core = std::make_shared<ConnectionCore>(
        serviceName_, io_.get_executor(), std::move(fd), admissions_->get_executor(), refusals_,
        [weak = weak_from_this()] {
          if (auto self = weak.lock()) self->admissionSettled();
        });
    // Expired entries are pruned on each accept, so the list tracks only live connections and
    // stays bounded.
    std::erase_if(connections_, [](const std::weak_ptr<ConnectionCore>& c) { return c.expired(); });
    connections_.push_back(core);
    // Shared, so that the handler may keep it (shared_from_this).
    const std::shared_ptr<Connection> connection(new Connection(core));
    // The handler is copied under the lock and called outside it, so it may take as long as it
    // needs.
    Listener::AcceptHandler handler;
    {
      std::lock_guard lock(mutex_);
      handler = acceptHandler_;
    }
    bool keep = false;
    try {
      // With no handler set, every connection is dropped.
      keep = handler && handler(*connection);
    } catch (...) {
      // Caught here, not by the loop: the connection must end and the accepting go on.
      ipcLogger().error("a handler of %{public}s failed: %{public}s", serviceName_, currentExceptionText());
    }
    if (keep) {
      connection->resume();
    } else {
      connection->invalidate();
    }
  }

  void closeAll() {
    // closeAll may be posted more than once, by invalidate and again by shutDown; only the first
    // call acts.
    if (closed_) return;
    closed_ = true;
    if (acceptor_) {
      asio::error_code ignored;
      acceptor_->close(ignored);
      // Only our own socket file: a successor may have bound the name since.
      struct stat st {};
      // The file is unlinked only when its inode is still the one bound here.
      if (lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_) unlink(path_.c_str());
    }
    // Clearing the queue closes the service ends that were never accepted.
    waiting_.clear();
    for (auto& weak : connections_) {
      if (auto core = weak.lock()) core->invalidate();
    }
    connections_.clear();
    std::lock_guard lock(mutex_);
    // Dropping the handler releases whatever its captures hold.
    acceptHandler_ = nullptr;
  }

  const std::string serviceName_;
  // A concurrency hint of 1 matches the single thread that runs this context.
  asio::io_context io_{1};
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  // Started by resume(): a process may restrict itself (Landlock binds only the threads that
  // exist) between binding its socket and serving it.
  std::optional<asio::thread_pool> admissions_;
  // Shared with every ConnectionCore, which records its refusals here.
  const std::shared_ptr<RefusalLog> refusals_ = std::make_shared<RefusalLog>(serviceName_);
  mutable std::mutex countersMutex_;
  Listener::Counters counters_;  // guarded by countersMutex_
  std::thread thread_;
  std::mutex mutex_;
  bool resumed_ = false;                  // guarded by mutex_
  Listener::AcceptHandler acceptHandler_;  // guarded by mutex_
  // Listener thread only.
  std::optional<asio::local::stream_protocol::acceptor> acceptor_;
  std::string path_;
  // Stays 0 for an anonymous core, whose closeAll never reads it.
  ino_t inode_ = 0;
  bool closed_ = false;
  bool waitingForRoom_ = false;  // accepting stopped at the bound of pending admissions
  std::vector<UniqueFd> waiting_;  // anonymous sockets made before resume
  std::vector<std::weak_ptr<ConnectionCore>> connections_;
};

Result<std::unique_ptr<Listener>> Listener::forService(std::string serviceName) {
  QUORVEL_ASSIGN_OR_RETURN(std::string path, socketPathForService(serviceName));
  // If bind fails, the core is destroyed without a thread, and no Listener exists to shut it down.
  auto core = std::make_shared<ListenerCore>(std::move(serviceName));
  QUORVEL_RETURN_IF_ERROR(core->bind(path));
  return std::unique_ptr<Listener>(new Listener(std::move(core)));
}

std::unique_ptr<Listener> Listener::anonymous(std::string serviceName) {
  return std::unique_ptr<Listener>(new Listener(std::make_shared<ListenerCore>(std::move(serviceName))));
}

Listener::Listener(std::shared_ptr<ListenerCore> core) : core_(std::move(core)) {}
// The destructor always shuts down, and it joins the thread that bind and resume may have started.
Listener::~Listener() { core_->shutDown(); }

const std::string& Listener::serviceName() const { return core_->serviceName(); }
void Listener::setAcceptHandler(AcceptHandler handler) { core_->setAcceptHandler(std::move(handler)); }
void Listener::resume() { core_->resume(); }
void Listener::invalidate() { core_->invalidate(); }
Listener::Counters Listener::counters() const {
  Counters counters = core_->counters();
  // The refused count lives in the RefusalLog rather than counters_, so it is filled in here.
  counters.refused = core_->refusals();
  return counters;
}

std::shared_ptr<Connection> Listener::makeConnection() {
  // A listener with a bound socket has an acceptor and must not hand out socket pairs.
  assert(core_->isAnonymous());
  return core_->makeConnection();
}

}  // namespace quorvel::ipc
