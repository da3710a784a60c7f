#pragma once

#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "platform/base/data.h"
#include "platform/base/status.h"
#include "platform/ipc/receive_budget.h"
#include "platform/ipc/wire_format.h"

namespace quorvel::ipc {

// Reads the frames of one connection from its non-blocking socket. Each frame is read straight
// into a buffer of its own, which the frame's data values then share (no second copy) and which
// is wiped when the last of them goes; until then it counts against the connection's budget.
// A frame for which no memory can be had is read past, keeping only its head, so that the
// connection can answer it and go on. Executor only.
class FrameReader {
 public:
  enum class Kind {
    frame,       // `frame` is whole
    wouldBlock,  // nothing more to read now
    held,        // the next frame does not fit the budget: wait for its room
    closed,      // end of file, or the socket failed
    violation,   // `why`: a bad length
    foreign,     // `why`: bytes from another process than the expected sender
    lost,        // `why`: no memory for the frame; `head` holds its first bytes, up to kCallHeadBytes
  };
  struct Outcome {
    Kind kind;
    Data frame;
    Status why;
    std::span<const std::byte> head;  // valid until the next read
  };

  explicit FrameReader(std::shared_ptr<ReceiveBudget> budget) : budget_(std::move(budget)) {}

  // Every read must carry these credentials (the socket passes them, SO_PASSCRED).
  void expectSender(const ucred& sender) { sender_ = sender; }
  // The longest frame taken from now on.
  void setMaxFrameBytes(std::size_t bytes) { maxFrameBytes_ = bytes; }

  Outcome read(int fd);

 private:
  struct Buffer;

  // Ok when `message` carries the credentials of the expected sender.
  Status checkSender(const msghdr& message) const;

  const std::shared_ptr<ReceiveBudget> budget_;
  std::optional<ucred> sender_;
  std::size_t maxFrameBytes_ = kMaxHelloFrameBytes;
  std::array<std::byte, kFrameLengthBytes> prefix_{};
  std::optional<std::size_t> length_;  // of the frame being read, once its prefix is in
  std::shared_ptr<Buffer> buffer_;      // the frame being read, once its room is taken
  bool losing_ = false;                 // the frame being read finds no memory: read past it
  std::array<std::byte, kCallHeadBytes> lostHead_{};
  std::size_t have_ = 0;
};

}  // namespace quorvel::ipc
