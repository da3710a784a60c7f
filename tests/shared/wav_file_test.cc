/*
 * Checks `WAVFile::decode`, which validates the RIFF/WAVE header, walks chunks to the last "fmt "
 * before the first "data", and returns samples as floats, and `readSamples`, which reads a file
 * and then decodes it. Test files are built by hand from little-endian helpers. Only 16 kHz mono
 * 16-bit PCM is accepted, plain or extensible with a PCM subformat. Failures are invalidArgument
 * with fixed messages. Data that runs past the end is cut to the whole samples present, and each
 * sample is divided by 32768.
 */
#include "shared/wav_file.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Little-endian byte builders for hand-made files.
std::string u16(std::uint16_t v) { return {char(v & 0xff), char(v >> 8)}; }
// Low half first, so 16 becomes the bytes 10 00 00 00.
std::string u32(std::uint32_t v) { return u16(v & 0xffff) + u16(v >> 16); }

// The size field counts the body only. A pad byte follows an odd body, so the next chunk starts at
// an even offset.
std::string chunk(const std::string& id, const std::string& body) {
  return id + u32(static_cast<std::uint32_t>(body.size())) + body +
         (body.size() % 2 == 1 ? std::string(1, '\0') : "");
}

// Header whose declared size overruns what follows.
std::string chunkHeader(const std::string& id, std::uint32_t declaredSize) {
  return id + u32(declaredSize);
}

// A 16-byte format body. For 1 channel at 16 bits, blockAlign is 2 and the byte rate at 16000 Hz
// is 32000.
std::string fmtBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                    std::uint16_t bits) {
  const std::uint16_t blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  return u16(tag) + u16(channels) + u32(rate) + u32(rate * blockAlign) + u16(blockAlign) + u16(bits);
}

// The extensible tag 0xfffe, followed by cbSize. When cbSize is 22 or more, valid bits, a channel
// mask and a 16-byte subformat GUID are added, 40 bytes in all. With cbSize 0 the body is 18 bytes
// and has no subformat.
std::string extensibleBody(std::uint16_t cbSize, std::uint16_t subFormat) {
  std::string body = fmtBody(0xfffe, 1, 16000, 16) + u16(cbSize);
  if (cbSize >= 22) {
    body += u16(16) + u32(0x4) + u16(subFormat) + std::string(14, '\x01');  // rest of the GUID
  }
  return body;
}

// A valid format chunk of 24 bytes: an 8-byte header plus a 16-byte body.
const std::string kPCMFormat = chunk("fmt ", fmtBody(1, 1, 16000, 16));

std::string pcm(std::initializer_list<std::int16_t> samples) {
  std::string bytes;
  for (std::int16_t s : samples) bytes += u16(static_cast<std::uint16_t>(s));
  return bytes;
}

// The size field counts the form id plus the chunks, so an empty WAVE file declares 4.
std::string riff(const std::string& chunks, const std::string& form = "WAVE") {
  return "RIFF" + u32(static_cast<std::uint32_t>(4 + chunks.size())) + form + chunks;
}

std::span<const std::byte> bytesOf(const std::string& file) { return std::as_bytes(std::span(file)); }

struct DecodeCase {
  std::string name;
  std::string file;
  std::string error;  // empty: decodes to `samples`
  std::vector<float> samples;

  friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

// `header` is the 12-byte RIFF header with no chunks. In "format tag X/Y" the second number is the
// subformat when there is one, and otherwise the tag again. A chunk whose declared size, pad byte
// included, runs past the end ends the walk with "missing data chunk". A data chunk that runs past
// the end is read up to the last whole sample instead.
std::vector<DecodeCase> decodeCases() {
  const std::string header = riff("");
  return {
      {"ElevenBytes", header.substr(0, 11), "not a RIFF/WAVE file", {}},
      {"NotRIFF", "RIFX" + header.substr(4) + kPCMFormat, "not a RIFF/WAVE file", {}},
      {"LowerCaseRIFF", "riff" + header.substr(4) + kPCMFormat, "not a RIFF/WAVE file", {}},
      {"NotWAVE", riff(kPCMFormat, "AVI "), "not a RIFF/WAVE file", {}},
      {"HeaderOnly", header, "missing data chunk", {}},
      {"NineteenBytes", (header + chunkHeader("fmt ", 16)).substr(0, 19), "missing data chunk", {}},
      {"NoDataChunk", riff(kPCMFormat + chunk("LIST", "info")), "missing data chunk", {}},
      {"OtherChunkOverruns", riff(kPCMFormat + chunkHeader("LIST", 100) + "abcd"),
       "missing data chunk", {}},
      {"FormatChunkOverruns", riff(chunkHeader("fmt ", 16) + u16(1) + u16(1)),
       "missing data chunk", {}},
      {"HugeDeclaredSize", riff(chunkHeader("JUNK", 0xffffffff) + "x"), "missing data chunk", {}},
      {"UpperCaseDataIsSkipped", riff(kPCMFormat + chunk("DATA", pcm({1}))), "missing data chunk",
       {}},
      {"FewerThanEightBytesLeft", riff(kPCMFormat + "data" + u16(2) + "x"), "missing data chunk", {}},
      {"PadByteMissingAtTheEnd", riff(kPCMFormat + chunkHeader("JUNK", 1) + "x"),
       "missing data chunk", {}},
      {"DataBeforeFormat", riff(chunk("data", pcm({1})) + kPCMFormat), "missing fmt chunk", {}},
      {"ShortFormatChunk", riff(chunk("fmt ", fmtBody(1, 1, 16000, 16).substr(0, 14)) +
                                chunk("data", pcm({1}))),
       "unsupported WAV format: short fmt chunk", {}},
      {"FloatFormat", riff(chunk("fmt ", fmtBody(3, 1, 16000, 32)) + chunk("data", pcm({1}))),
       "unsupported WAV format: format tag 3/3", {}},
      {"Extensible18", riff(chunk("fmt ", extensibleBody(0, 1)) + chunk("data", pcm({1}))),
       "unsupported WAV format: format tag 65534/65534", {}},
      {"Extensible40Float", riff(chunk("fmt ", extensibleBody(22, 3)) + chunk("data", pcm({1}))),
       "unsupported WAV format: format tag 65534/3", {}},
      {"Extensible40PCM", riff(chunk("fmt ", extensibleBody(22, 1)) + chunk("data", pcm({16384}))),
       "", {0.5f}},
      {"Stereo44100", riff(chunk("fmt ", fmtBody(1, 2, 44100, 16)) + chunk("data", pcm({1, 2}))),
       "unsupported WAV format: 2 ch, 44100 Hz, 16 bit", {}},
      {"TwentyFourBit", riff(chunk("fmt ", fmtBody(1, 1, 16000, 24)) + chunk("data", "abc")),
       "unsupported WAV format: 1 ch, 16000 Hz, 24 bit", {}},
      {"FullScale", riff(kPCMFormat + chunk("data", pcm({-32768, 32767, 0, 1, -1}))), "",
       {-1.0f, 32767.0f / 32768.0f, 0.0f, 1.0f / 32768.0f, -1.0f / 32768.0f}},
      {"DataOverrunsTheFile",
       riff(kPCMFormat + chunkHeader("data", 1000) + pcm({1, 2, 3, 4, 5})), "",
       {1 / 32768.0f, 2 / 32768.0f, 3 / 32768.0f, 4 / 32768.0f, 5 / 32768.0f}},
      {"HugeDataOverruns", riff(kPCMFormat + chunkHeader("data", 0xffffffff) + pcm({8}) + "x"), "",
       {8 / 32768.0f}},
      {"FiveByteData", riff(kPCMFormat + chunk("data", pcm({2, 3}) + "z")), "",
       {2 / 32768.0f, 3 / 32768.0f}},
      {"OneByteData", riff(kPCMFormat + chunk("data", "z")), "", {}},
      {"EmptyData", riff(kPCMFormat + chunk("data", "")), "", {}},
      {"OddChunkWithPadByte", riff(kPCMFormat + chunk("LIST", "odd") + chunk("data", pcm({7}))),
       "", {7 / 32768.0f}},
      {"LaterFormatReplacesEarlier",
       riff(chunk("fmt ", fmtBody(1, 2, 44100, 16)) + kPCMFormat + chunk("data", pcm({9}))), "",
       {9 / 32768.0f}},
      {"ChunksAfterDataAreNotRead",
       riff(kPCMFormat + chunk("data", pcm({4})) + chunk("fmt ", "short")), "", {4 / 32768.0f}},
  };
}

class WAVDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(WAVDecodeTest, GivesTheSamplesOrTheError) {
  const DecodeCase& c = GetParam();
  const Result<std::vector<float>> result = WAVFile::decode(bytesOf(c.file));
  if (c.error.empty()) {
    ASSERT_TRUE(result.isOk()) << result.status().toString();
    EXPECT_THAT(*result, ElementsAreArray(c.samples));
  } else {
    ASSERT_FALSE(result.isOk());
    // Both the code and the exact message must match.
    EXPECT_EQ(result.status(), Status(StatusCode::invalidArgument, c.error));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, WAVDecodeTest, ::testing::ValuesIn(decodeCases()),
                         [](const auto& info) { return info.param.name; });

// Every prefix of a valid file: RIFF header (12), "fmt " chunk (24), "data" header (8), samples.
TEST(WAVFile, EveryTruncationOfAValidFileGivesTheExpectedResult) {
  // The file is 52 bytes: RIFF 12, "fmt " 24, data header 8 and four samples.
  const std::string file = riff(kPCMFormat + chunk("data", pcm({100, -100, 200, -200})));
  for (std::size_t length = 0; length <= file.size(); ++length) {
    SCOPED_TRACE(length);
    const Result<std::vector<float>> result = WAVFile::decode(bytesOf(file).first(length));
    if (length < 12) {
      EXPECT_EQ(result.status().message(), "not a RIFF/WAVE file");
    } else if (length < 44) {
      EXPECT_EQ(result.status().message(), "missing data chunk");
    } else {
      ASSERT_TRUE(result.isOk());
      // From 44 bytes on, the data chunk is cut to whole samples: 49 bytes give 2.
      EXPECT_EQ(result->size(), (length - 44) / 2);
    }
  }
}

// The RIFF header is always intact, so any failure must come from the chunk walk or format checks
// and never reads "not a RIFF/WAVE file".
TEST(WAVFile, GarbageAfterTheHeaderNeverReadsOutsideTheFile) {
  std::mt19937 random(1234);
  for (int round = 0; round < 2000; ++round) {
    std::string file = riff("");
    const std::size_t length = random() % 80;
    for (std::size_t i = 0; i < length; ++i) {
      // Mostly real chunk ids so that the walk gets past the first header.
      static const std::string ids[] = {"fmt ", "data", "LIST"};
      // Ids are inserted only at even offsets, where a padded chunk walk can land on them.
      if (random() % 4 == 0 && file.size() % 2 == 0) {
        file += ids[random() % 3];
      } else {
        file += static_cast<char>(random() % 256);
      }
    }
    const Result<std::vector<float>> result = WAVFile::decode(bytesOf(file));
    if (!result.isOk()) {
      EXPECT_THAT(result.status().message(),
                  ::testing::AnyOf(::testing::StartsWith("missing "),
                                   ::testing::StartsWith("unsupported WAV format: ")))
          << "round " << round;
    }
  }
}

// Each process writes into its own temporary directory, which is removed after every test.
class WAVReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("wav_read_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    // The temporary stream is flushed and closed at the end of this statement, before the path is
    // returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(WAVReadTest, ReadsAndDecodesAFile) {
  // -32768 maps to -1 and 16384 to 0.5.
  const auto path = write("ok.wav", riff(kPCMFormat + chunk("data", pcm({-32768, 16384}))));
  const Result<std::vector<float>> result = WAVFile::readSamples(path);
  ASSERT_TRUE(result.isOk()) << result.status().toString();
  EXPECT_THAT(*result, ElementsAre(-1.0f, 0.5f));
}

TEST_F(WAVReadTest, ReportsTheDecodeError) {
  // A 4-byte file fails the header check, and `readSamples` passes the decode error through
  // unchanged.
  EXPECT_EQ(WAVFile::readSamples(write("bad.wav", "RIFF")).status(),
            Status(StatusCode::invalidArgument, "not a RIFF/WAVE file"));
}

TEST_F(WAVReadTest, ReadFailuresPassThrough) {
  // A missing path gives notFound, and a directory gives failedPrecondition.
  EXPECT_EQ(WAVFile::readSamples(dir_ / "absent.wav").status().code(), StatusCode::notFound);
  EXPECT_EQ(WAVFile::readSamples(dir_).status().code(), StatusCode::failedPrecondition);
}

TEST_F(WAVReadTest, RefusesAFileOverTheCap) {
  const auto path = write("huge.wav", "");
  std::filesystem::resize_file(path, WAVFile::maxFileBytes + 1);  // sparse: nothing is written
  // The size is checked before any decoding, so one byte over `maxFileBytes` is enough.
  EXPECT_EQ(WAVFile::readSamples(path).status().code(), StatusCode::resourceExhausted);
}

}  // namespace
}  // namespace quorvel
