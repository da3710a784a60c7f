#pragma once

#include <cstdint>
#include <optional>

#include "platform/audio/pulse_source_info.h"

namespace quorvel {

// A change the sound server reported, as the connection hands it to its owner.
struct PulseEvent {
  enum class Kind {
    defaultSourceChanged,
    sourceAdded,
    sourceChanged,  // `source` holds what it is now
    sourceRemoved,
    disconnected,   // the server went away; the connection retries
    reconnected,    // a server is up, the first time too (every index may have changed)
  };
  Kind kind;
  std::uint32_t index = 0;  // the source, for the source kinds
  std::optional<PulseSourceInfo> source;
};

}  // namespace quorvel
