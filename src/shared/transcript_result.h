#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ipc/keyed_coder.h"

namespace quorvel {

// The result of one transcription. Immutable; archived as "QuorvelTranscriptResult" with each
// field under its own name.
class TranscriptResult {
 public:
  static constexpr std::string_view className = "QuorvelTranscriptResult";
  static constexpr bool supportsSecureCoding = true;

  TranscriptResult(std::string text, double audioSeconds, double vadMs, double featuresMs,
                   double encoderMs, double decodeMs, double totalMs, std::int64_t chunks);

  const std::string& text() const { return text_; }  // empty when no speech was found
  double audioSeconds() const { return audioSeconds_; }
  double vadMs() const { return vadMs_; }
  double featuresMs() const { return featuresMs_; }
  double encoderMs() const { return encoderMs_; }
  double decodeMs() const { return decodeMs_; }
  double totalMs() const { return totalMs_; }
  std::int64_t chunks() const { return chunks_; }

  void encode(ipc::KeyedEncoder& coder) const;
  // None when `text` is missing or of another class, or a number field holds another type; a
  // missing number field reads 0.
  static std::optional<TranscriptResult> decode(const ipc::KeyedDecoder& coder);

  friend bool operator==(const TranscriptResult&, const TranscriptResult&) = default;

 private:
  std::string text_;
  double audioSeconds_;
  double vadMs_;
  double featuresMs_;
  double encoderMs_;
  double decodeMs_;
  double totalMs_;
  std::int64_t chunks_;
};

}  // namespace quorvel
