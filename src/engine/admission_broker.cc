/*
 * Forks helper processes that judge connecting clients, and talks to them over sequenced-packet
 * socket pairs. Each helper moves its channel to descriptor 3, closes all others except the kept
 * ones, and loops in serve. There it receives a serial with an attached socket, runs the check,
 * and answers with the serial, a status byte and a capped message. In the engine, check reserves a
 * free helper under the mutex, and ask sends the request and waits for the matching answer without
 * holding it. A channel that breaks marks its helper ended. The destructor closes each channel and
 * reaps the process.
 */
#include "engine/admission_broker.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/sandbox.h"
#include "platform/codesign/peer_process.h"
#include "platform/base/posix_error.h"

namespace quorvel {
namespace {

// Request: the 8-byte serial with the socket attached. Reply: the serial, one byte of
// StatusCode, then the message.
constexpr std::size_t kSerialBytes = sizeof(std::uint64_t);
// Caps the message text, so a reply is at most 8 + 1 + 4000 bytes and fits the engine's receive
// buffer.
constexpr std::size_t kMaxMessageBytes = 4000;
constexpr int kChannelFd = 3;  // the broker's end, after everything else is closed
constexpr auto kAnswerTime = std::chrono::seconds(10);

Status unreachable(std::string_view why) {
  return Status(StatusCode::unavailable, "the admission helper " + std::string(why));
}

// Receives one request; returns its serial and the descriptors that came with it.
bool receiveRequest(std::uint64_t& serial, std::vector<int>& fds) {
  // Room for up to four descriptors, so a request that brings extra ones is still received,
  // refused, and its descriptors closed.
  std::array<char, CMSG_SPACE(sizeof(int) * 4)> control{};
  iovec iov{&serial, kSerialBytes};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control.data();
  msg.msg_controllen = control.size();
  ssize_t n;
  do {
    // MSG_CMSG_CLOEXEC marks received descriptors close-on-exec, so they are not inherited across
    // an exec.
    n = recvmsg(kChannelFd, &msg, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;  // the engine closed the channel, or it broke
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // The count comes from the header length. A header carrying two ints is CMSG_LEN(0) + 8 bytes
    // long, which gives 2.
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      fds.push_back(fd);
    }
  }
  // A short serial or truncated control data appends -1. serve then sees more than one descriptor
  // and refuses the request, while still closing the real ones.
  if (n != static_cast<ssize_t>(kSerialBytes) || (msg.msg_flags & MSG_CTRUNC) != 0) fds.push_back(-1);
  return true;
}

[[noreturn]] void serve(const AdmissionBroker::Check& check) {
  for (;;) {
    std::uint64_t serial = 0;
    std::vector<int> fds;
    // The helper exits quietly once the engine's end of the channel is closed or broken.
    if (!receiveRequest(serial, fds)) _exit(0);
    // Only a request carrying exactly one valid descriptor is checked; anything else gets
    // invalidArgument.
    const Status verdict = fds.size() == 1 && fds[0] >= 0
                               ? check(fds[0])
                               : Status(StatusCode::invalidArgument, "the request carried no single socket");
    // Every received descriptor is closed after the verdict, so no client socket stays open
    // between requests.
    for (const int fd : fds) {
      if (fd >= 0) close(fd);
    }
    // The serial is echoed back so the engine can drop answers to requests it has already given up
    // on.
    std::string reply(reinterpret_cast<const char*>(&serial), kSerialBytes);
    reply += static_cast<char>(verdict.code());
    reply += verdict.message().substr(0, kMaxMessageBytes);
    // A failed send means the channel is gone, so the helper exits.
    if (send(kChannelFd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) _exit(1);
  }
}

// `kept`: the descriptors the check reads its app through (ascending, above the channel's), which
// stay open.
[[noreturn]] void runBroker(int channel, pid_t engine, const AdmissionBroker::Check& check, const std::vector<int>& kept) {
  // PR_SET_PDEATHSIG kills the helper when its parent dies. Checking getppid afterwards catches an
  // engine that died before the call took effect.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != engine) _exit(0);
  prctl(PR_SET_NAME, "quorvel-admit");
  // Putting the channel at 3 lets the closing below keep it by starting at 4.
  if (dup2(channel, kChannelFd) != kChannelFd) _exit(1);
  unsigned from = kChannelFd + 1;
  // Closes the gaps between kept descriptors. With kept {6, 9}, descriptors 4–5 and 7–8 are
  // closed, then everything from 10 up. A kept descriptor at or below 3, or out of order, ends the
  // helper.
  for (const int fd : kept) {
    if (fd < static_cast<int>(from)) _exit(1);
    if (fd > static_cast<int>(from)) close_range(from, static_cast<unsigned>(fd) - 1, 0);
    from = static_cast<unsigned>(fd) + 1;
  }
  close_range(from, ~0U, 0);
  (void)Sandbox::forbidNetwork();  // best effort: the broker never needs a network socket
  serve(check);
}

}  // namespace

Result<std::shared_ptr<AdmissionBroker>> AdmissionBroker::start(Check check, std::size_t helpers) {
  std::shared_ptr<AdmissionBroker> broker(new AdmissionBroker());
  const pid_t engine = getpid();
  const std::vector<int> kept = codesign::PeerProcess::keptDescriptors();
  // Each child leaves through runBroker and never returns, so only the parent records helpers. If
  // a later socketpair or fork fails, releasing the returned broker runs the destructor on the
  // helpers already started.
  for (std::size_t i = 0; i < helpers; ++i) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
      return posixError("could not make the admission channel", errno);
    }
    UniqueFd ours(fds[0]);
    // theirs closes in the parent at the end of the iteration, leaving the helper's end open only
    // in the child.
    UniqueFd theirs(fds[1]);
    const pid_t pid = fork();
    if (pid < 0) return posixError("could not start the admission helper", errno);
    if (pid == 0) runBroker(theirs.get(), engine, check, kept);
    broker->helpers_.push_back(Helper{std::move(ours), pid});
  }
  return broker;
}

AdmissionBroker::~AdmissionBroker() {
  for (Helper& helper : helpers_) {
    // Closing the channel first lets a helper that cannot be signalled exit when its receive
    // fails.
    helper.channel.reset();
    // A sandboxed engine may not signal the helper; it then leaves on the closed channel.
    if (kill(helper.pid, SIGKILL) == 0) {
      waitpid(helper.pid, nullptr, 0);
    } else {
      waitpid(helper.pid, nullptr, WNOHANG);
    }
  }
}

Status AdmissionBroker::check(int peerSocketFd) {
  Helper* helper = nullptr;
  {
    std::unique_lock lock(mutex_);
    // Waits until some helper that has not ended is free. If every helper has ended, it fails at
    // once instead of waiting forever.
    for (;;) {
      bool anyReachable = false;
      for (Helper& h : helpers_) {
        if (h.ended) continue;
        anyReachable = true;
        if (!h.busy) {
          helper = &h;
          break;
        }
      }
      if (helper != nullptr) break;
      if (!anyReachable) return unreachable("has ended");
      freed_.wait(lock);
    }
    // busy is set under the lock, so no other caller picks this helper while ask runs unlocked.
    helper->busy = true;
  }
  const Status verdict = ask(*helper, peerSocketFd);
  {
    const std::lock_guard lock(mutex_);
    helper->busy = false;
    // ask resets the channel when it breaks, so an invalid channel marks this helper ended for
    // good.
    helper->ended = !helper->channel.isValid();
  }
  // Wakes one waiter, which either takes this helper or finds that all have ended.
  freed_.notify_one();
  return verdict;
}

Status AdmissionBroker::ask(Helper& helper, int peerSocketFd) {
  UniqueFd& channel = helper.channel;
  // Every request gets a fresh serial, so a leftover answer to a timed-out request can be told
  // apart.
  const std::uint64_t serial = ++helper.serial;
  std::array<char, CMSG_SPACE(sizeof(int))> control{};
  iovec iov{const_cast<std::uint64_t*>(&serial), kSerialBytes};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control.data();
  msg.msg_controllen = control.size();
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &peerSocketFd, sizeof(int));
  // MSG_NOSIGNAL turns a dead peer into an error instead of SIGPIPE. The channel is then dropped.
  if (sendmsg(channel.get(), &msg, MSG_NOSIGNAL) < 0) {
    channel.reset();
    return unreachable("has ended");
  }

  const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
  for (;;) {
    // The time left is recomputed on every pass, so skipped stale answers and interrupted polls
    // never stretch the 10 s limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{channel.get(), POLLIN, 0};
    const int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    // A timeout keeps the channel open. The late answer is skipped by its serial on a later
    // request.
    if (ready == 0) return unreachable("did not answer");
    std::array<char, kSerialBytes + 1 + kMaxMessageBytes> reply{};
    // A poll error other than EINTR is handled like a closed channel.
    const ssize_t n = ready < 0 ? -1 : recv(channel.get(), reply.data(), reply.size(), 0);
    // A reply no longer than the serial carries no status byte, so the channel is treated as
    // ended.
    if (n <= static_cast<ssize_t>(kSerialBytes)) {
      channel.reset();
      return unreachable("has ended");
    }
    std::uint64_t answered = 0;
    std::memcpy(&answered, reply.data(), kSerialBytes);
    if (answered != serial) continue;  // the late answer to a check that timed out
    const auto code = static_cast<unsigned char>(reply[kSerialBytes]);
    // Codes beyond the last known StatusCode are refused rather than cast into the enum.
    if (code > static_cast<unsigned char>(StatusCode::unimplemented)) return unreachable("answered nonsense");
    if (code == static_cast<unsigned char>(StatusCode::ok)) return Status::ok();
    return Status(static_cast<StatusCode>(code),
                  std::string(reply.data() + kSerialBytes + 1, static_cast<std::size_t>(n) - kSerialBytes - 1));
  }
}

}  // namespace quorvel
