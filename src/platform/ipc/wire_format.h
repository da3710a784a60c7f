#pragma once

#include <array>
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
// type, serial and body (at least 9, at most the interface's Interface::maxFrameBytes).
//
// The handshake: once the service has admitted the process at the other end, it sends a hello
// with a fresh random challenge; the client's first frame is its hello echoing that challenge,
// and only then come its calls. A client sends nothing before the service's hello, so whatever
// was written before the admission (by a process that exec'd the genuine app afterwards) fails
// the challenge.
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

using Challenge = std::array<std::byte, kChallengeBytes>;

struct Hello {
  std::string protocolName;
  std::uint32_t version = kWireVersion;
  Challenge challenge{};
};

// The longest hello: a peer's first frame may be no longer.
inline constexpr std::size_t kMaxHelloFrameBytes = kFrameHeadBytes + 4 + kMaxNameBytes + 4 + 4 + kChallengeBytes;

struct CallMessage {
  std::uint16_t selector = 0;
  bool expectsReply = false;
  std::vector<Value> arguments;
};

struct FrameHead {
  FrameType type;
  std::uint64_t serial;
  Data body;  // shares the frame given to parseFrame
};

OutgoingFrame encodeHello(const Hello& hello);
OutgoingFrame encodeCall(std::uint64_t serial, const CallMessage& call);
OutgoingFrame encodeReply(std::uint64_t serial, const std::vector<Value>& arguments);

// The length that a frame's first four bytes announce; an error outside 9...maxFrameBytes.
Result<std::size_t> frameLength(std::span<const std::byte, kFrameLengthBytes> prefix, std::size_t maxFrameBytes);
// Splits `frame` (the `length` bytes after the prefix) into type, serial and body.
Result<FrameHead> parseFrame(const Data& frame);

// What stays known of a call whose frame could not be kept (no memory for it): its first
// kCallHeadBytes bytes after the length (type, serial, selector, reply flag, argument count).
struct CallHead {
  std::uint64_t serial = 0;
  std::uint16_t selector = 0;
  bool expectsReply = false;
};
inline constexpr std::size_t kCallHeadBytes = kFrameHeadBytes + 4;
// Checks the head against `exported` as decodeCall does: a call of a known selector with its
// reply flag and argument count.
Result<CallHead> decodeCallHead(std::span<const std::byte> head, const Interface& exported);

// Each decoder takes a body and checks it whole: bounds, UTF-8, limits, trailing bytes. Received
// data values share the body's storage, checked against their bound before they are taken.
Result<Hello> decodeHello(const Data& body);
// Also checks the call against `exported`: a known selector, its reply flag, its argument kinds
// and data bounds.
Result<CallMessage> decodeCall(const Data& body, const Interface& exported);
// Also checks the reply against `selector`: one value per reply argument, each null or of the
// declared class, every class inside it allowed, no data over `maxDataBytes`.
Result<std::vector<Value>> decodeReply(const Data& body, const Selector& selector, std::size_t maxDataBytes);

}  // namespace quorvel::ipc
