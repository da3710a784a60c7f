#include "platform/ipc/frame_reader.h"

#include <sys/uio.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/base/secure_wipe.h"

namespace quorvel::ipc {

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
  for (;;) {
    if (length_ && !buffer_) {
      // The frame's room is taken before any of it is read, so that the budget holds.
      if (!budget_->tryTake(*length_)) return {Kind::held, {}, {}};
      buffer_ = std::make_shared<Buffer>(*length_, budget_);
      have_ = 0;
    }
    std::byte* target = buffer_ ? buffer_->bytes.get() + have_ : prefix_.data() + have_;
    const std::size_t want = (buffer_ ? buffer_->size : prefix_.size()) - have_;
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
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return {Kind::wouldBlock, {}, {}};
      return {Kind::closed, {}, {}};
    }
    if (n == 0) return {Kind::closed, {}, {}};
    if (sender_) {
      if (Status from = checkSender(message); !from.isOk()) return {Kind::foreign, {}, std::move(from)};
    }
    have_ += static_cast<std::size_t>(n);
    if (!buffer_) {
      if (have_ < prefix_.size()) continue;
      auto length = frameLength(prefix_, maxFrameBytes_);
      if (!length.isOk()) return {Kind::violation, {}, length.status()};
      length_ = *length;
      continue;
    }
    if (have_ < buffer_->size) continue;
    std::shared_ptr<Buffer> done = std::move(buffer_);
    length_.reset();
    have_ = 0;
    const std::span<const std::byte> bytes(done->bytes.get(), done->size);
    return {Kind::frame, Data::view(std::move(done), bytes), {}};
  }
}

}  // namespace quorvel::ipc
