#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ipc/error.h"

namespace quorvel::ipc {

// Errors that the connection itself reports to pending replies.
inline constexpr std::string_view kConnectionErrorDomain = "QuorvelConnectionErrorDomain";
enum ConnectionErrorCode : std::int64_t {
  kConnectionInterrupted = 4097,
  kConnectionInvalid = 4099,
  kConnectionReplyInvalid = 4101,
  kConnectionPeerRefused = 4102,
};

// "The connection to service named <name> was interrupted."
Error connectionInterruptedError(std::string_view serviceName);
// "The connection to service named <name> was invalidated."
Error connectionInvalidatedError(std::string_view serviceName);
// "The connection to service named <name> was invalidated: its peer does not satisfy the code
// signing requirement." The peer failed its check, or bytes came from another process.
Error peerRefusedError(std::string_view serviceName);
// "The reply from the service was invalid."
Error replyInvalidError();

}  // namespace quorvel::ipc
