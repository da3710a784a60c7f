#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/base/result.h"

namespace quorvel {

// Reader for 16-bit mono 16 kHz PCM RIFF/WAVE files. Every malformed, truncated or unsupported
// file gives an invalidArgument status with one of these messages:
//   "not a RIFF/WAVE file"
//   "missing <chunk> chunk"            ("data", or "fmt" when "data" comes first)
//   "unsupported WAV format: <detail>"
class WAVFile {
 public:
  static constexpr std::uint32_t sampleRate = 16000;
  // Refused by readSamples before reading: a little over half an hour of audio.
  static constexpr std::size_t maxFileBytes = 64 * 1024 * 1024;

  WAVFile() = delete;

  // Samples scaled to [-1, 1) (each 16-bit value / 32768). A "data" chunk that overruns the
  // file is read up to the end of the file; nothing after the first "data" chunk is read.
  static Result<std::vector<float>> decode(std::span<const std::byte> file);

  // Reads the regular file at `path` (at most maxFileBytes) and decodes it; a read failure
  // comes back as the read's status.
  static Result<std::vector<float>> readSamples(const std::filesystem::path& path);
};

}  // namespace quorvel
