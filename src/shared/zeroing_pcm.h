#pragma once

#include <span>

#include "platform/base/data.h"

namespace quorvel {

// A PCM payload (the raw bytes of the floats) in one malloc'ed block of exactly
// 4 * samples.size() bytes, wiped and then freed when the last copy of the Data goes.
// No samples give an empty payload. Throws std::bad_alloc when the block cannot be had: an
// empty payload would read as silence downstream.
Data zeroingPCM(std::span<const float> samples);

}  // namespace quorvel
