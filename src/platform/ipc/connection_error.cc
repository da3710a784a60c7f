/*
 * Builds the errors that a connection hands to pending reply and error handlers. Each one is in
 * the connection error domain, with a fixed code and an English description that names the service
 * where one is given. All go through Error::withDescription, so the text is stored under the
 * localized description key.
 */
#include "platform/ipc/connection_error.h"

#include <fmt/format.h>

namespace quorvel::ipc {

Error connectionInterruptedError(std::string_view serviceName) {
  return Error::withDescription(std::string(kConnectionErrorDomain), kConnectionInterrupted,
                                fmt::format("The connection to service named {} was interrupted.", serviceName));
}

Error connectionInvalidatedError(std::string_view serviceName) {
  return Error::withDescription(std::string(kConnectionErrorDomain), kConnectionInvalid,
                                fmt::format("The connection to service named {} was invalidated.", serviceName));
}

// Reported for every refused end, whether the peer check failed or the reader saw bytes from
// another process.
Error peerRefusedError(std::string_view serviceName) {
  return Error::withDescription(
      std::string(kConnectionErrorDomain), kConnectionPeerRefused,
      fmt::format("The connection to service named {} was invalidated: its peer does not satisfy the code signing "
                  "requirement.",
                  serviceName));
}

Error replyInvalidError() {
  return Error::withDescription(std::string(kConnectionErrorDomain), kConnectionReplyInvalid,
                                "The reply from the service was invalid.");
}

}  // namespace quorvel::ipc
