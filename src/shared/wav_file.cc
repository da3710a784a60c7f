/*
 * Decodes a RIFF/WAVE byte buffer into float samples by walking its chunks in order. Each "fmt "
 * chunk replaces the remembered format, and the first "data" chunk is checked against that format
 * and converted, which ends the walk. Header fields are read little-endian, with bounds checked
 * before each read. readSamples loads a file through readRegularFile and hands its bytes to
 * decode.
 */
#include "shared/wav_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/regular_file.h"

namespace quorvel {
namespace {

// Callers check that [offset, offset + 4) lies inside `file`.
bool chunkIdIs(std::span<const std::byte> file, std::size_t offset, std::string_view id) {
  return std::memcmp(file.data() + offset, id.data(), 4) == 0;
}

// Little-endian: the byte at `offset` is the low one, e.g. bytes 0x34, 0x12 give 0x1234.
std::uint16_t readU16(std::span<const std::byte> file, std::size_t offset) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(file[offset]) |
                                    std::to_integer<unsigned>(file[offset + 1]) << 8);
}

std::uint32_t readU32(std::span<const std::byte> file, std::size_t offset) {
  return readU16(file, offset) | static_cast<std::uint32_t>(readU16(file, offset + 2)) << 16;
}

Status notRIFF() { return {StatusCode::invalidArgument, "not a RIFF/WAVE file"}; }

Status missingChunk(std::string_view name) {
  return {StatusCode::invalidArgument, fmt::format("missing {} chunk", name)};
}

Status unsupportedFormat(std::string_view detail) {
  return {StatusCode::invalidArgument, fmt::format("unsupported WAV format: {}", detail)};
}

struct Format {
  std::uint16_t tag = 0;
  std::uint16_t effectiveTag = 0;  // the sub-format's tag for the extensible format
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint16_t bitsPerSample = 0;
};

constexpr std::uint16_t kPCM = 1;
constexpr std::uint16_t kExtensible = 0xfffe;
constexpr std::size_t kChunkHeader = 8;

}  // namespace

Result<std::vector<float>> WAVFile::decode(std::span<const std::byte> file) {
  const std::size_t size = file.size();
  // The first 12 bytes are the RIFF tag, a size field that is never read, and the WAVE tag.
  if (size < 12 || !chunkIdIs(file, 0, "RIFF") || !chunkIdIs(file, 8, "WAVE")) return notRIFF();
  // Requiring room for one chunk header after the RIFF header establishes the loop invariant.
  if (size < 12 + kChunkHeader) return missingChunk("data");

  std::optional<Format> format;
  std::size_t header = 12;
  // Invariant: a whole chunk header fits at `header`. Sizes are 32-bit, so `end` cannot wrap.
  while (true) {
    const std::uint32_t chunkSize = readU32(file, header + 4);
    const std::size_t body = header + kChunkHeader;
    const std::size_t end = body + chunkSize;
    const bool isData = chunkIdIs(file, header, "data");
    // Only a data chunk may overrun the file, since it is cut short below; any other overrunning
    // chunk ends the walk.
    if (end > size && !isData) return missingChunk("data");

    if (chunkIdIs(file, header, "fmt ")) {
      if (chunkSize < 16) return unsupportedFormat("short fmt chunk");
      Format f;
      f.tag = readU16(file, body);
      f.channels = readU16(file, body + 2);
      f.sampleRate = readU32(file, body + 4);
      f.bitsPerSample = readU16(file, body + 14);
      // For the extensible format the sub-format tag at body offset 24 decides; a fmt chunk
      // shorter than 40 bytes keeps the extensible tag, which then fails the PCM check.
      f.effectiveTag = f.tag == kExtensible && chunkSize >= 40 ? readU16(file, body + 24) : f.tag;
      format = f;
    } else if (isData) {
      if (!format) return missingChunk("fmt");
      if (format->effectiveTag != kPCM) {
        return unsupportedFormat(fmt::format("format tag {}/{}", format->tag, format->effectiveTag));
      }
      if (format->channels != 1 || format->sampleRate != sampleRate || format->bitsPerSample != 16) {
        return unsupportedFormat(fmt::format("{} ch, {} Hz, {} bit", format->channels,
                                             format->sampleRate, format->bitsPerSample));
      }
      // Overrunning data is cut at the end of the file, and an odd trailing byte is dropped by the
      // division, e.g. a 7-byte body gives 3 samples.
      const std::size_t count = (std::min(end, size) - body) / 2;
      std::vector<float> samples(count);
      for (std::size_t k = 0; k < count; ++k) {
        const auto value = static_cast<std::int16_t>(readU16(file, body + 2 * k));
        // -32768 maps to -1 and 32767 to just under 1.
        samples[k] = static_cast<float>(value) / 32768.0f;
      }
      return samples;
    }

    const std::size_t next = end + (chunkSize & 1);  // odd chunks carry a pad byte
    // The second test keeps the invariant: the whole 8-byte header of the next chunk must fit.
    if (next > size || size - next < kChunkHeader) return missingChunk("data");
    header = next;
  }
}

Result<std::vector<float>> WAVFile::readSamples(const std::filesystem::path& path) {
  // Reading audio through a link is harmless, and in-tree bundles may link their resources.
  QUORVEL_ASSIGN_OR_RETURN(const std::string bytes,
                           readRegularFile(path, maxFileBytes, SymlinkPolicy::follow));
  return decode(std::as_bytes(std::span(bytes)));
}

}  // namespace quorvel
