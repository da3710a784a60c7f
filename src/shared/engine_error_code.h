#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ipc/error.h"

namespace quorvel {

// The engine's error codes; the value is the error's code. Texts are the engine's.
enum class EngineErrorCode : std::int64_t {
  modelsMissing = 1,
  manifestMismatch = 2,
  loadFailed = 3,
  transcriptionFailed = 4,
  invalidAudio = 5,
  notWarmedUp = 6,  // reserved, never sent
  unknownStream = 7,
  streamBroken = 8,
};

// The code of `value`; none outside 1...8.
std::optional<EngineErrorCode> engineErrorCode(std::int64_t value);

// The domain of every engine error: the engine's service name. Computed once; thread-safe.
const std::string& engineErrorDomain();

// An error in the engine's domain with `code` and exactly one user info entry, the localized
// description `message`.
ipc::Error error(EngineErrorCode code, std::string message);

}  // namespace quorvel
