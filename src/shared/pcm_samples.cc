#include "shared/pcm_samples.h"

#include <cstring>

namespace quorvel {

std::vector<float> pcmSamples(const Data& pcm) {
  // A copy, never a cast: the payload need not be aligned for floats.
  std::vector<float> samples(pcm.size() / sizeof(float));
  if (!samples.empty()) std::memcpy(samples.data(), pcm.data(), samples.size() * sizeof(float));
  return samples;
}

Data pcmData(std::span<const float> samples) { return Data::copying(std::as_bytes(samples)); }

}  // namespace quorvel
