#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/data.h"
#include "platform/base/result.h"
#include "platform/ipc/interface.h"
#include "platform/ipc/limits.h"
#include "platform/ipc/value.h"

namespace quorvel::ipc {

// A frame is `u32 length | u8 type | u64 serial | body`, little-endian, where length counts
// type, serial and body (at least 9, at most kMaxFrameBytes).
enum class FrameType : std::uint8_t { hello = 1, call = 2, reply = 3 };

inline constexpr std::size_t kFrameLengthBytes = 4;
inline constexpr std::size_t kFrameHeadBytes = 9;
// Objects and values in one frame, so that a small frame cannot unpack into a huge tree.
inline constexpr std::size_t kMaxArchiveValues = 100000;
inline constexpr std::size_t kMaxObjectEntries = 1024;

// An encoded frame. Data payloads are referenced, not copied, and written by scatter-gather.
class OutgoingFrame {
 public:
  std::vector<std::span<const std::byte>> segments() const;
  std::size_t size() const { return size_; }

 private:
  friend class FrameEncoder;
  struct Run {
    std::size_t begin;
    std::size_t end;
  };
  std::vector<std::byte> bytes_;
  std::vector<std::variant<Run, Data>> pieces_;
  std::size_t size_ = 0;
};

struct Hello {
  std::string protocolName;
  std::uint32_t version = kWireVersion;
};

struct CallMessage {
  std::uint16_t selector = 0;
  bool expectsReply = false;
  std::vector<Value> arguments;
};

struct FrameHead {
  FrameType type;
  std::uint64_t serial;
  std::span<const std::byte> body;  // points into the frame given to parseFrame
};

OutgoingFrame encodeHello(const Hello& hello);
OutgoingFrame encodeCall(std::uint64_t serial, const CallMessage& call);
OutgoingFrame encodeReply(std::uint64_t serial, const std::vector<Value>& arguments);

// The length that a frame's first four bytes announce; an error outside 9...kMaxFrameBytes.
Result<std::size_t> frameLength(std::span<const std::byte, kFrameLengthBytes> prefix);
// Splits `frame` (the `length` bytes after the prefix) into type, serial and body.
Result<FrameHead> parseFrame(std::span<const std::byte> frame);

// Each decoder takes a body and checks it whole: bounds, UTF-8, limits, trailing bytes. Received
// data values are copies whose storage is wiped when released.
Result<Hello> decodeHello(std::span<const std::byte> body);
// Also checks the call against `exported`: a known selector, its reply flag, its argument kinds.
Result<CallMessage> decodeCall(std::span<const std::byte> body, const Interface& exported);
// Also checks the reply against `selector`: one value per reply argument, each null or of the
// declared class, every class inside it allowed.
Result<std::vector<Value>> decodeReply(std::span<const std::byte> body, const Selector& selector);

}  // namespace quorvel::ipc
