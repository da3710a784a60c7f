/*
 * Formats an engine client error, prefixing transport failures with a marker.
 */
#include "shared/engine_client_error.h"

namespace quorvel {

std::string EngineClientError::description() const {
  return connection_ ? "Engine connection failed: " + message_ : message_;
}

}  // namespace quorvel
