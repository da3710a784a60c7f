#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/support/task.h"
#include "shared/zeroing_samples.h"

namespace quorvel {

// What a finished capture hands its transcription turn of the stream that ran while it recorded:
// the samples not sent yet, where they start, and the last queued append to wait for.
struct StreamRemainder {
  std::string id;
  std::int64_t offset = 0;
  std::shared_ptr<const ZeroingSamples> samples;  // may be empty
  std::optional<Task<>> chain;
};

}  // namespace quorvel
