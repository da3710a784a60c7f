/*
 * Tests an EngineService through EngineServiceTest. Load problems surface as code 1 (models
 * missing), 2 (checksums do not match) or 3 (load or warm-up failed), each with a fixed text and
 * one error log line. A load happens once and is tried again after a failure. Transcription loads
 * the models on demand, checks the payload with code 5 before loading, reports recognition errors
 * with code 4 and keeps the transcript out of the log. The table-driven tests reset the fixture
 * with TearDown and SetUp for every case, so each case gets a fresh service and an empty log.
 */
#include "engine/engine_service.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/transcriber.h"
#include "engine_service_fixture.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMissing = "The speech model is missing from the engine bundle. Reinstall Quorvel (make install).";
constexpr const char* kMismatch =
    "The speech model files do not match their checksums. Reinstall Quorvel (make install).";

// The text the core gives for a set that fails to load or to warm up.
std::string loadFailureOf(const fs::path& set) {
  auto loaded = Transcriber::load(set.string(), SessionSettings{.intraOpThreads = 8}, true);
  if (!loaded.isOk()) return loaded.error().description();
  const auto warm = (*loaded)->warmUp();
  return warm.isOk() ? "(loads)" : warm.error().description();
}

// XOR with a nonzero mask always changes the byte, and the file keeps its size, so only a check of
// the content can notice the change. The put position is moved with seekp before writing, after
// the read.
void flipLastByte(const fs::path& file) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(-1, std::ios::end);
  const char c = static_cast<char>(f.get());
  f.seekp(-1, std::ios::end);
  f.put(static_cast<char>(c ^ 0x5a));
}

struct LoadCase {
  std::string name;
  std::optional<std::string> set;         // none: the bundle has no models folder
  std::function<void(const fs::path&)> breakIt;  // applied to the copy
  Failure expected;
};

TEST_F(EngineServiceTest, LoadFailuresCarryTheirCodeAndText) {
  // Sets that fail to load or to warm up are used unchanged; only the "tone" copies are broken on
  // purpose.
  const std::vector<LoadCase> cases = {
      {"no models folder", std::nullopt, {}, {1, kMissing}},
      {"no manifest", "tone", [](const fs::path& m) { fs::remove(m / "MANIFEST.json"); }, {1, kMissing}},
      {"a file that differs from the manifest", "tone", [](const fs::path& m) { flipLastByte(m / "joint.onnx"); },
       {2, kMismatch}},
      {"a model that does not load", "mismatch-joint-output-name", {},
       {3, "The speech model could not be loaded: " + loadFailureOf(modelSet("mismatch-joint-output-name"))}},
      {"a model that fails its warm-up", "mismatch-center", {},
       {3, "The speech model could not be loaded: " + loadFailureOf(modelSet("mismatch-center"))}},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // start() only makes the copy, so breaking it afterwards still works; the models are read at
    // warm-up.
    start(c.set);
    if (c.breakIt) c.breakIt(models_);
    // The extra parentheses keep the template's comma out of the macro's argument list.
    EXPECT_EQ(warmUp(), (Outcome<EngineInfo>(c.expected)));
    EXPECT_EQ(logged(LogLevel::error), std::vector<std::string>{"warm-up failed: " + c.expected.message});
    // The next case copies into the same path again, so the copy must be gone first.
    fs::remove_all(models_);
  }
}

// The second warm-up must give equal facts, and the single info line proves the models were loaded
// only once.
TEST_F(EngineServiceTest, LoadsOnceAndReportsTheSameFacts) {
  start();
  const Outcome<EngineInfo> first = warmUp();
  ASSERT_TRUE(std::holds_alternative<EngineInfo>(first)) << std::get<Failure>(first).message;
  const EngineInfo& info = std::get<EngineInfo>(first);
  EXPECT_EQ(info.modelName(), "Tone RNN-T (test)");
  EXPECT_TRUE(info.manifestVerified());
  EXPECT_EQ(info.provider(), "cpu");
  EXPECT_EQ(info.threads(), 8);
  EXPECT_EQ(info.gigaamCommit(), "synthetic");
  EXPECT_EQ(info.sileroTag(), "energy-stub");
  EXPECT_GT(info.footprintBytes(), 0u);
  EXPECT_EQ(warmUp(), first);
  const std::vector<std::string> loads = logged(LogLevel::info);
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_TRUE(loads[0].starts_with("models loaded in ")) << loads[0];
  EXPECT_TRUE(loads[0].ends_with(" ms, warm-up 0 ms")) << loads[0];  // the injected clock stands still
}

// A failed load is not remembered: once the manifest is back, the next warm-up loads.
TEST_F(EngineServiceTest, LoadsAgainAfterTheModelsAreRestored) {
  start();
  fs::rename(models_ / "MANIFEST.json", temp_ / "MANIFEST.json");
  EXPECT_EQ(warmUp(), (Outcome<EngineInfo>(Failure{1, kMissing})));
  fs::rename(temp_ / "MANIFEST.json", models_ / "MANIFEST.json");
  EXPECT_TRUE(std::holds_alternative<EngineInfo>(warmUp()));
}

// With no warm-up first, the transcription itself loads the models, so the log holds a load line
// and then a transcription line.
TEST_F(EngineServiceTest, TranscribesTheSelfTestRecordingBeforeAnyWarmUp) {
  start();
  const std::vector<float> samples = selfTestSamples();
  const Outcome<TranscriptResult> result = transcribe(samples);
  ASSERT_TRUE(std::holds_alternative<TranscriptResult>(result)) << std::get<Failure>(result).message;
  const TranscriptResult& r = std::get<TranscriptResult>(result);
  EXPECT_EQ(r.text(), kSentence);
  EXPECT_EQ(r.chunks(), 1);
  // Audio length is the sample count at 16 kHz, so 48,000 samples would give 3.0 s.
  EXPECT_DOUBLE_EQ(r.audioSeconds(), static_cast<double>(samples.size()) / 16000);
  EXPECT_GE(r.totalMs(), r.vadMs());
  const std::vector<std::string> info = logged(LogLevel::info);
  ASSERT_EQ(info.size(), 2u);
  EXPECT_TRUE(info[0].starts_with("models loaded in "));
  EXPECT_TRUE(info[1].starts_with(fmt::format("transcribed {:.2f} s in ", r.audioSeconds()))) << info[1];
  EXPECT_TRUE(info[1].ends_with(" ms: <private>")) << info[1];
  // The transcript never reaches the log; the log line has "<private>" in its place.
  EXPECT_EQ(info[1].find(kSentence), std::string::npos);
}

struct PayloadCase {
  std::string name;
  Data pcm;
  Outcome<TranscriptResult> expected;
  bool loadsModels;
};

TEST_F(EngineServiceTest, ChecksThePayloadBeforeLoading) {
  // 16,000 samples is 1 s at 16 kHz, which the over-the-cap message reports.
  constexpr std::int64_t kCap = 16000;
  const std::vector<float> atCap(kCap, 0.0f);
  const std::vector<float> overCap(kCap + 1, 0.0f);
  const std::vector<PayloadCase> cases = {
      {"6 bytes", Data::copying(std::vector<std::byte>(6)), Failure{5, "Audio must be Float32 PCM."}, false},
      {"over the cap", pcmData(overCap), Failure{5, "Audio must not be longer than 1 s."}, false},
      {"no samples", Data(), TranscriptResult("", 0, 0, 0, 0, 0, 0, 0), true},
      {"exactly the cap", pcmData(atCap), TranscriptResult("", 1, 0, 0, 0, 0, 0, 0), true},
  };
  for (const PayloadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    start("tone", kCap);
    const Outcome<TranscriptResult> got = transcribe(c.pcm);
    if (std::holds_alternative<Failure>(c.expected)) {
      EXPECT_EQ(got, c.expected);
    } else {
      ASSERT_TRUE(std::holds_alternative<TranscriptResult>(got)) << std::get<Failure>(got).message;
      const auto& r = std::get<TranscriptResult>(got);
      const auto& want = std::get<TranscriptResult>(c.expected);
      // Only text, chunks and audio length are compared for the cases that succeed.
      EXPECT_EQ(r.text(), want.text());
      EXPECT_EQ(r.chunks(), want.chunks());
      EXPECT_DOUBLE_EQ(r.audioSeconds(), want.audioSeconds());
    }
    // Any info line means a load happened, since loading logs before anything else does.
    const bool loaded = !logged(LogLevel::info).empty();
    EXPECT_EQ(loaded, c.loadsModels);
    fs::remove_all(models_);
  }
}

TEST_F(EngineServiceTest, ARecognitionFailureIsLoggedOnceAndRepliedWithCode4) {
  start("fail-features");
  std::vector<float> samples = selfTestSamples();
  // One sample of the recording is changed, and the test expects a recognition error with code 4
  // from the "fail-features" set.
  samples[samples.size() / 2] = 7.0f;
  const Outcome<TranscriptResult> result = transcribe(samples);
  ASSERT_TRUE(std::holds_alternative<Failure>(result));
  const Failure& failure = std::get<Failure>(result);
  EXPECT_EQ(failure.code, 4);
  ASSERT_TRUE(failure.message.starts_with("Transcription failed: ")) << failure.message;
  const std::string reason = failure.message.substr(std::string("Transcription failed: ").size());
  EXPECT_NE(reason.find("features.onnx"), std::string::npos) << reason;
  // The log line repeats the replied reason under a lowercase prefix, exactly once.
  EXPECT_EQ(logged(LogLevel::error), std::vector<std::string>{"transcription failed: " + reason});
}

TEST_F(EngineServiceTest, ALoadFailureDuringATranscriptionKeepsItsOwnCode) {
  start(std::nullopt);
  // A load failure met by a transcription keeps code 1 and, unlike a failed warm-up, writes no
  // error log line.
  EXPECT_EQ(transcribe(selfTestSamples()), (Outcome<TranscriptResult>(Failure{1, kMissing})));
  EXPECT_TRUE(logged(LogLevel::error).empty());
}

}  // namespace
}  // namespace quorvel::test
