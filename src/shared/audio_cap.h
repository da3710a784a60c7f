#pragma once

#include <algorithm>
#include <cstdint>

#include "shared/quorvel_config.h"

namespace quorvel {

// The most audio that one stream or one one-shot may carry, so that a client cannot make the
// engine hold audio without limit: the longest recording the settings allow, plus one second.
inline constexpr std::int64_t kMaxAudioSeconds =
    static_cast<std::int64_t>(std::max(QuorvelConfig::maxSecondsRange.upper,
                                       QuorvelConfig::handsFreeMaxSecondsRange.upper)) +
    1;
// The sample rate of all audio on the wire.
inline constexpr std::int64_t kWireSampleRate = 16000;
// 28,816,000 samples for 1801 s.
inline constexpr std::int64_t kMaxAudioSamples = kMaxAudioSeconds * kWireSampleRate;

}  // namespace quorvel
