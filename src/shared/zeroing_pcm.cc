/*
 * Wraps the raw bytes of float samples in a Data that wipes its copy when released.
 */
#include "shared/zeroing_pcm.h"

namespace quorvel {

Data zeroingPCM(std::span<const float> samples) { return Data::zeroingCopy(std::as_bytes(samples)); }

}  // namespace quorvel
