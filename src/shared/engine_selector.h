#pragma once

#include <cstddef>

namespace quorvel {

// Wire indices of the engine's operations: their order in the protocol.
enum class EngineSelector : std::size_t {
  warmUp = 0,
  transcribe = 1,
  beginStream = 2,
  appendStream = 3,
  finishStream = 4,
  cancelStream = 5,
  streamProgress = 6,
};

constexpr std::size_t index(EngineSelector s) { return static_cast<std::size_t>(s); }

}  // namespace quorvel
