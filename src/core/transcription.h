#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sample_range.h"

namespace quorvel {

// The result of recognising one recording. Times are milliseconds.
struct Transcription {
  enum class Mode { noSpeech, direct, chunked };

  std::string text;                              // empty when no speech was found
  Mode mode = Mode::noSpeech;
  std::vector<std::vector<std::int64_t>> tokenIds;  // per chunk, after seam repair
  std::vector<SampleRange> chunks;               // none, the whole recording, or the planned chunks
  double audioSeconds = 0;                       // all samples, not only speech
  double vadMs = 0;
  double featuresMs = 0;
  double encoderMs = 0;
  double decodeMs = 0;
  double totalMs = 0;                            // voice activity included

  friend bool operator==(const Transcription&, const Transcription&) = default;
};

// "no_speech", "direct", "chunked".
std::string_view modeText(Transcription::Mode mode);
std::optional<Transcription::Mode> modeFromText(std::string_view text);

}  // namespace quorvel
