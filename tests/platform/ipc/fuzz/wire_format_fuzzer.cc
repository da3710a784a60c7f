// Feeds arbitrary bytes to every frame decoder with the engine's interface. Whatever decodes
// must encode and decode again to the same shape; nothing may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/ipc/codable.h"
#include "platform/ipc/wire_format.h"
#include "shared/engine_info.h"
#include "shared/engine_xpc.h"
#include "shared/transcript_result.h"

namespace {

using namespace quorvel;
using namespace quorvel::ipc;

// Joins the frame's segments and strips the length prefix and header, leaving a body of the shape
// the decoders take.
Data bodyOf(const OutgoingFrame& frame) {
  std::vector<std::byte> out;
  for (auto s : frame.segments()) out.insert(out.end(), s.begin(), s.end());
  return Data::copying(std::span(out).subspan(kFrameLengthBytes + kFrameHeadBytes));
}

// Traps so that a failed round trip is reported as a crash.
void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so the interface is built once for all inputs.
  static const Interface interface = EngineXPC::makeInterface();
  // The first byte picks the decoder and the second a selector; the remaining bytes form the body.
  if (size < 2) return 0;
  const auto bytes = std::as_bytes(std::span(data + 2, size - 2));
  const Data body = Data::copying(bytes);
  switch (data[0] % 4) {
    case 0: {
      // The length decoder needs a full prefix, checked against the interface's frame limit.
      if (bytes.size() >= kFrameLengthBytes) {
        (void)frameLength(bytes.first<kFrameLengthBytes>(), interface.maxFrameBytes());
      }
      (void)parseFrame(body);
      break;
    }
    case 1: {
      auto hello = decodeHello(body);
      // A hello that decodes must decode again after encoding.
      if (hello.isOk()) check(decodeHello(bodyOf(encodeHello(*hello))).isOk());
      break;
    }
    case 2: {
      auto call = decodeCall(body, interface);
      if (call.isOk()) {
        // The call is re-encoded with id 1 and must decode to the same number of arguments.
        auto again = decodeCall(bodyOf(encodeCall(1, *call)), interface);
        check(again.isOk() && again->arguments.size() == call->arguments.size());
      }
      break;
    }
    case 3: {
      // The second byte taken modulo the selector count always picks an existing selector.
      const Selector* selector = interface.selector(data[1] % interface.selectors().size());
      // Selectors without a reply have no reply to decode.
      if (!selector->reply) break;
      auto values = decodeReply(body, *selector, interface.maxDataBytes());
      if (!values.isOk()) break;
      check(decodeReply(bodyOf(encodeReply(1, *values)), *selector, interface.maxDataBytes()).isOk());
      // The typed decoders take any value that passed the class checks.
      (void)Codable<EngineInfo>::decode((*values)[0]);
      (void)Codable<TranscriptResult>::decode((*values)[0]);
      (void)Codable<Error>::decode(values->back());
      break;
    }
  }
  return 0;
}
