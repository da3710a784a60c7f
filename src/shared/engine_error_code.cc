/*
 * Validates raw engine error codes and builds errors in the engine's domain, which is its service
 * name.
 */
#include "shared/engine_error_code.h"

#include "shared/engine_xpc.h"

namespace quorvel {

std::optional<EngineErrorCode> engineErrorCode(std::int64_t value) {
  // The codes run 1 to 8 without gaps; 0 or 9 give none.
  if (value < 1 || value > 8) return std::nullopt;
  return static_cast<EngineErrorCode>(value);
}

const std::string& engineErrorDomain() { return EngineXPC::serviceName(); }

ipc::Error error(EngineErrorCode code, std::string message) {
  return ipc::Error::withDescription(engineErrorDomain(), static_cast<std::int64_t>(code), std::move(message));
}

}  // namespace quorvel
