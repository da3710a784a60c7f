// Feeds arbitrary bytes to the WAV reader. It must never read outside the file; what it decodes
// must be in range, and written back as a plain 16-bit file it must decode to the same samples.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "shared/wav_file.h"

namespace {

using quorvel::WAVFile;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void put(std::vector<std::byte>& out, const void* bytes, std::size_t size) {
  const auto* p = static_cast<const std::byte*>(bytes);
  out.insert(out.end(), p, p + size);
}

void put32(std::vector<std::byte>& out, std::uint32_t value) { put(out, &value, 4); }
void put16(std::vector<std::byte>& out, std::uint16_t value) { put(out, &value, 2); }

std::vector<std::byte> plainFile(const std::vector<float>& samples) {
  std::vector<std::byte> out;
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  put(out, "RIFF", 4);
  put32(out, 36 + dataBytes);
  put(out, "WAVEfmt ", 8);
  put32(out, 16);
  put16(out, 1);
  put16(out, 1);
  put32(out, WAVFile::sampleRate);
  put32(out, WAVFile::sampleRate * 2);
  put16(out, 2);
  put16(out, 16);
  put(out, "data", 4);
  put32(out, dataBytes);
  for (float sample : samples) put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(sample * 32768.0f)));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = std::as_bytes(std::span(data, size));
  auto samples = WAVFile::decode(file);
  if (!samples.isOk()) return 0;
  check(samples->size() <= size / 2);
  for (float sample : *samples) check(sample >= -1.0f && sample < 1.0f);
  auto again = WAVFile::decode(plainFile(*samples));
  check(again.isOk() && *again == *samples);
  return 0;
}
