#pragma once

#include <optional>

namespace quorvel {

// One dictation's timings, for diagnostics.
struct DictationTimings {
  double audioSeconds = 0;      // captured samples / 16000
  double tailMs = 0;            // from the key's release to the end of the capture
  double transcribeMs = 0;      // from the end of the capture to the transcription result
  double engineMs = 0;          // the engine's own total
  double insertMs = 0;          // from the result to the last key sent (or the end of insertion)
  double releaseToTypedMs = 0;  // from the key's release to the same point
  std::optional<double> microphoneStartMs;  // the capture's first-sound latency

  friend bool operator==(const DictationTimings&, const DictationTimings&) = default;
};

}  // namespace quorvel
