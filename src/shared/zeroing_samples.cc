#include "shared/zeroing_samples.h"

#include "platform/base/secure_wipe.h"

namespace quorvel {

ZeroingSamples::~ZeroingSamples() {
  // Only the samples in use: capacity beyond them never held this block's audio.
  secureWipe(samples_.data(), samples_.size() * sizeof(float));
}

std::shared_ptr<const ZeroingSamples> ZeroingSamples::copying(std::span<const float> samples) {
  return std::make_shared<const ZeroingSamples>(std::vector<float>(samples.begin(), samples.end()));
}

}  // namespace quorvel
