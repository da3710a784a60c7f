/*
 * Builds the bytes of a minimal PCM WAVE file filled with silence. It is a 44-byte RIFF header
 * followed by the zero-filled data chunk. For example, 1 channel at 16-bit with 10 frames gives 20
 * data bytes and 64 bytes in all.
 */
#pragma once

#include <cstdint>
#include <string>

namespace quorvel::test {

// A PCM RIFF/WAVE file of `frames` silent frames in the given format.
inline std::string wavBytes(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint32_t frames) {
  // Bytes of sample data: frames × channels × bytes per sample. For example, 10 × 2 × 2 = 40.
  const std::uint32_t dataBytes = frames * channels * (bits / 8);
  std::string out;
  // Appends v least significant byte first, which is the little-endian order RIFF requires.
  const auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff)); };
  const auto u16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff)); };
  out += "RIFF";
  // The RIFF size counts everything after this field: the 36 header bytes that follow it plus the
  // data.
  u32(36 + dataBytes);
  out += "WAVEfmt ";
  u32(16);
  // Format tag 1 marks uncompressed PCM.
  u16(1);
  u16(channels);
  u32(rate);
  // Byte rate: bytes of audio per second.
  u32(rate * channels * (bits / 8));
  // Block align: bytes in one frame across all channels.
  u16(static_cast<std::uint16_t>(channels * (bits / 8)));
  u16(bits);
  out += "data";
  u32(dataBytes);
  out.append(dataBytes, '\0');
  return out;
}

}  // namespace quorvel::test
