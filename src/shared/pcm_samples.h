#pragma once

#include <span>
#include <vector>

#include "platform/base/data.h"

namespace quorvel {

// The samples of an audio payload (native 32-bit floats, no header): floor(size / 4) of them,
// copied; one to three trailing bytes are ignored.
std::vector<float> pcmSamples(const Data& pcm);

// A payload of 4 * count bytes holding `samples` (empty for no samples).
Data pcmData(std::span<const float> samples);

}  // namespace quorvel
