/*
 * Builds, archives and restores one transcription result through the IPC keyed coder, one field
 * per key. encode and decode use the same key names, so a result round-trips unchanged.
 */
#include "shared/transcript_result.h"

namespace quorvel {

TranscriptResult::TranscriptResult(std::string text, double audioSeconds, double vadMs, double featuresMs,
                                   double encoderMs, double decodeMs, double totalMs, std::int64_t chunks)
    : text_(std::move(text)),
      audioSeconds_(audioSeconds),
      vadMs_(vadMs),
      featuresMs_(featuresMs),
      encoderMs_(encoderMs),
      decodeMs_(decodeMs),
      totalMs_(totalMs),
      chunks_(chunks) {}

// These keys must match the ones decode reads; renaming one on either side stops results from
// decoding across the connection.
void TranscriptResult::encode(ipc::KeyedEncoder& coder) const {
  coder.encodeString("text", text_);
  coder.encodeDouble("audioSeconds", audioSeconds_);
  coder.encodeDouble("vadMs", vadMs_);
  coder.encodeDouble("featuresMs", featuresMs_);
  coder.encodeDouble("encoderMs", encoderMs_);
  coder.encodeDouble("decodeMs", decodeMs_);
  coder.encodeDouble("totalMs", totalMs_);
  coder.encodeInt64("chunks", chunks_);
}

std::optional<TranscriptResult> TranscriptResult::decode(const ipc::KeyedDecoder& coder) {
  auto text = coder.decodeString("text");
  // The text is checked first, so a result without it is rejected before any number is read.
  if (!text) return std::nullopt;
  auto audioSeconds = coder.decodeDouble("audioSeconds");
  auto vadMs = coder.decodeDouble("vadMs");
  auto featuresMs = coder.decodeDouble("featuresMs");
  auto encoderMs = coder.decodeDouble("encoderMs");
  auto decodeMs = coder.decodeDouble("decodeMs");
  auto totalMs = coder.decodeDouble("totalMs");
  auto chunks = coder.decodeInt64("chunks");
  // A single failed number field rejects the whole result rather than yielding a partly filled
  // one.
  if (!audioSeconds || !vadMs || !featuresMs || !encoderMs || !decodeMs || !totalMs || !chunks) {
    return std::nullopt;
  }
  return TranscriptResult(std::move(*text), *audioSeconds, *vadMs, *featuresMs, *encoderMs, *decodeMs,
                          *totalMs, *chunks);
}

}  // namespace quorvel
