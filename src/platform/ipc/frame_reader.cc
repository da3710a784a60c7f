/*
 * Reads one connection's frames in steps that keep their place in members between calls, so a read
 * that would block mid-frame picks up where it stopped. First the length prefix fills `prefix_`,
 * then frameLength checks it against `maxFrameBytes_` and sets `length_`. Next the budget is taken
 * and a Buffer allocated for the body. When allocation throws, `losing_` sends the first bytes to
 * `lostHead_` and the rest through a scratch area. Each step reports back through an Outcome.
 */
#include "platform/ipc/frame_reader.h"

#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <fmt/format.h>

#include "platform/base/secure_wipe.h"

namespace quorvel::ipc {

// Owns one frame's bytes. The destructor gives `size` back to the budget it was taken from in
// read, so the room stays counted for as long as any Data view still shares the buffer.
struct FrameReader::Buffer {
  Buffer(std::size_t n, std::shared_ptr<ReceiveBudget> b) : bytes(new std::byte[n]), size(n), budget(std::move(b)) {}
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() {
    // Calls may carry audio; a frame read only in part is wiped too.
    secureWipe(bytes.get(), size);
    budget->release(size);
  }
  std::unique_ptr<std::byte[]> bytes;
  const std::size_t size;
  const std::shared_ptr<ReceiveBudget> budget;
};

// Only the first SCM_CREDENTIALS message of the exact ucred length decides. A truncated control
// area (MSG_CTRUNC) is treated the same as one with no credentials.
Status FrameReader::checkSender(const msghdr& message) const {
  if ((message.msg_flags & MSG_CTRUNC) == 0) {
    for (const cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr;
         c = CMSG_NXTHDR(const_cast<msghdr*>(&message), const_cast<cmsghdr*>(c))) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_CREDENTIALS || c->cmsg_len != CMSG_LEN(sizeof(ucred))) {
        continue;
      }
      ucred sender{};
      std::memcpy(&sender, CMSG_DATA(c), sizeof sender);
      if (sender.pid == sender_->pid && sender.uid == sender_->uid) return Status::ok();
      return Status(StatusCode::permissionDenied,
                    fmt::format("data from pid {}, not from the admitted peer (pid {})", sender.pid, sender_->pid));
    }
  }
  return Status(StatusCode::permissionDenied, "data without the credentials of its sender");
}

FrameReader::Outcome FrameReader::read(int fd) {
  // Where the bytes of a frame that finds no memory go, past its head.
  std::array<std::byte, 4096> discard;
  for (;;) {
    // When `tryTake` fails, read returns `held` and keeps `length_`, so the next read asks for the
    // same room again. `have_` restarts at 0 because it counted the prefix bytes until now.
    if (length_ && !buffer_ && !losing_) {
      // The frame's room is taken before any of it is read, so that the budget holds.
      if (!budget_->tryTake(*length_)) return {Kind::held, {}, {}, {}};
      try {
        buffer_ = std::make_shared<Buffer>(*length_, budget_);
      } catch (const std::bad_alloc&) {
        // The room was taken but no buffer came of it, so it is given back before the frame is
        // read past.
        budget_->release(*length_);
        losing_ = true;
      }
      have_ = 0;
    }
    // With no length known yet, the bytes go to the prefix.
    std::byte* target = prefix_.data() + have_;
    std::size_t want = prefix_.size() - have_;
    if (buffer_) {
      target = buffer_->bytes.get() + have_;
      want = buffer_->size - have_;
    } else if (losing_ && have_ < lostHead_.size()) {
      target = lostHead_.data() + have_;
      // Example: with a 5-byte frame and a longer head array, only 5 bytes are asked for. A frame
      // shorter than the head fills just its own length.
      want = std::min(lostHead_.size(), *length_) - have_;
    } else if (losing_) {
      target = discard.data();
      want = std::min(discard.size(), *length_ - have_);
    }
    iovec io{target, want};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(ucred))> control{};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    if (sender_) {
      message.msg_control = control.data();
      message.msg_controllen = control.size();
    }
    const ssize_t n = recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    // EINTR retries. EAGAIN ends this turn with the frame's progress kept. Every other error
    // reports `closed` with no status.
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return {Kind::wouldBlock, {}, {}, {}};
      return {Kind::closed, {}, {}, {}};
    }
    if (n == 0) return {Kind::closed, {}, {}, {}};
    if (sender_) {
      // The credentials are checked on every recvmsg, before its bytes are counted.
      if (Status from = checkSender(message); !from.isOk()) return {Kind::foreign, {}, std::move(from), {}};
    }
    have_ += static_cast<std::size_t>(n);
    // Discarded bytes are wiped as well, since they may carry audio like any frame.
    if (target == discard.data()) secureWipe(discard.data(), static_cast<std::size_t>(n));
    if (losing_) {
      if (have_ < *length_) continue;
      const std::size_t kept = std::min(lostHead_.size(), *length_);
      losing_ = false;
      length_.reset();
      have_ = 0;
      // `head` points into `lostHead_`, which the next lost frame overwrites.
      return {Kind::lost, {}, Status(StatusCode::resourceExhausted, "out of memory"), std::span(lostHead_).first(kept)};
    }
    if (!buffer_) {
      if (have_ < prefix_.size()) continue;
      auto length = frameLength(prefix_, maxFrameBytes_);
      if (!length.isOk()) return {Kind::violation, {}, length.status(), {}};
      // The room for this length is taken on the loop's next turn, before any body byte is read.
      length_ = *length;
      continue;
    }
    if (have_ < buffer_->size) continue;
    // The buffer is moved out so the next frame gets a new one, and the returned Data then shares
    // ownership of it.
    std::shared_ptr<Buffer> done = std::move(buffer_);
    length_.reset();
    have_ = 0;
    const std::span<const std::byte> bytes(done->bytes.get(), done->size);
    return {Kind::frame, Data::view(std::move(done), bytes), {}, {}};
  }
}

}  // namespace quorvel::ipc
