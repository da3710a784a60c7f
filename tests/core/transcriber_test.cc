/*
 * Tests Transcriber loading and single-window runs. TranscriberLoad copies the tone set to a
 * per-process temp directory for each test, alters one file, and refreshes the manifest where the
 * manifest itself is not the point, so that only the intended check fails. It then compares the
 * error prefix. Other tests load prepared broken sets and run windows directly. They check token
 * positions, timings, output-shape checks, wiping of the features input, conversion of context
 * seconds to samples, and warm-up.
 */
#include "core/transcriber.h"

#include <cmath>
#include <limits>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/support/model_sets.h"
#include "core/support/recognition.h"
#include "core/support/tone_audio.h"
#include "platform/base/secure_wipe.h"
#include "shared/wav_file.h"

namespace quorvel {
namespace {

constexpr std::int64_t kOpenLower = SampleRange::kOpenLower;
constexpr std::int64_t kOpenUpper = SampleRange::kOpenUpper;

// Both ranges span [lower, upper) and both keep bounds are open, so every decoded token is kept.
PieceJob wholeJob(std::int64_t lower, std::int64_t upper) {
  return {{lower, upper}, {lower, upper}, {kOpenLower, kOpenUpper}};
}

class TranscriberLoad : public ::testing::Test {
 protected:
  // A fresh copy per test, in a directory named by process id so that concurrent test processes do
  // not share it.
  void SetUp() override { test::copyModelSet("tone", dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string loadError() {
    // Passing true makes the load check the manifest; LoadsAndRecordsHowItLoaded confirms that
    // through loadInfo().manifestVerified.
    auto loaded = Transcriber::load(dir_.string(), SessionSettings{}, true);
    return loaded.isOk() ? "" : loaded.error().description();
  }
  void refreshManifest() {
    // Makes the manifest describe the files as they now are, so that its check passes.
    auto manifest = test::readJson(dir_ / "MANIFEST.json");
    auto files = nlohmann::ordered_json::array();
    for (auto& file : manifest["files"]) {
      const auto path = dir_ / file["name"].get<std::string>();
      // Entries for deleted files are dropped, so the manifest check passes and the load reaches
      // the missing-file check itself.
      if (!std::filesystem::exists(path)) continue;
      file["size"] = std::filesystem::file_size(path);
      // value() assumes the file can be hashed; every remaining file exists at this point.
      file["sha256"] = ModelManifest::sha256(path.string()).value();
      files.push_back(file);
    }
    manifest["files"] = files;
    test::writeJson(dir_ / "MANIFEST.json", manifest);
  }

  const std::filesystem::path dir_ = std::filesystem::path(::testing::TempDir()) /
                                     ("transcriber_load_" + std::to_string(::getpid()));
};

TEST_F(TranscriberLoad, LoadsAndRecordsHowItLoaded) {
  // Two threads are requested; loadInfo() records the settings exactly as given.
  auto loaded = Transcriber::load(dir_.string(), SessionSettings{2, ExecutionProvider::cpu}, true);
  ASSERT_TRUE(loaded.isOk()) << loaded.error().description();
  const Transcriber& t = **loaded;
  EXPECT_TRUE(t.loadInfo().manifestVerified);
  EXPECT_EQ(t.loadInfo().settings, (SessionSettings{2, ExecutionProvider::cpu}));
  EXPECT_GT(t.loadInfo().loadMs, 0.0);
  EXPECT_EQ(t.config().displayName, "Tone RNN-T (test)");
  EXPECT_EQ(t.segmenter().parameters, SpeechSegmenter::Parameters{});  // the tone set uses the defaults
  // The stock tone set's chunk limit, as against the 64000 the recognition tests write into their
  // copy.
  EXPECT_EQ(t.planner().parameters.maxChunkSamples, 352000);
}

// Only the encoder runs on many threads, without prepacking or spinning; the two window-sized
// models shrink their arena after every run; nothing else is set.
TEST_F(TranscriberLoad, EachModelGetsItsSessionOptions) {
  // Eight threads are requested, but the expected plans below give eight only to the encoder.
  auto loaded = Transcriber::load(dir_.string(), SessionSettings{8, ExecutionProvider::cpu}, true);
  ASSERT_TRUE(loaded.isOk()) << loaded.error().description();
  using Entries = std::vector<std::pair<std::string, std::string>>;
  const Entries shrink{{"memory.enable_memory_arena_shrinkage", "cpu:0"}};
  const Entries encoderEntries{{"session.disable_prepacking", "1"}, {"session.intra_op.allow_spinning", "0"}};
  // Listed in the order sessions() returns them, since the vectors are compared element by
  // element.
  const std::vector<std::pair<std::string, SessionPlan>> expected = {
      {"features.onnx", {1, {}, shrink}},
      {"encoder.onnx", {8, encoderEntries, shrink}},
      {"decoder.onnx", {1, {}, {}}},
      {"joint.onnx", {1, {}, {}}},
      {"silero_vad.onnx", {1, {}, {}}},
  };
  std::vector<std::pair<std::string, SessionPlan>> plans;
  for (const OnnxSession* session : (*loaded)->sessions()) plans.emplace_back(session->name(), session->plan());
  EXPECT_EQ(plans, expected);
}

TEST_F(TranscriberLoad, FailuresNameTheFile) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> change;
    bool refresh;
    std::string error;
  };
  // The first two cases leave the manifest stale, so its own check fails. The rest refresh it, so
  // the load gets past the manifest to the broken file.
  const std::vector<Case> cases{
      {"no manifest", [](const auto& d) { std::filesystem::remove(d / "MANIFEST.json"); }, false,
       "invalid MANIFEST.json: "},
      {"corrupt model file", [](const auto& d) { test::writeText(d / "joint.onnx", "x"); }, false,
       "models do not match MANIFEST.json: joint.onnx size 1 != "},
      {"no model.json",
       [](const auto& d) { std::filesystem::remove(d / "model.json"); }, true, "invalid model.json: "},
      {"no vocab.json", [](const auto& d) { std::filesystem::remove(d / "vocab.json"); }, true,
       "invalid vocab.json: "},
      {"33 pieces for 34",
       [](const auto& d) {
         auto config = test::readJson(d / "model.json");
         // The blank id and class count move with vocabSize so that model.json stays consistent in
         // itself and only the 33-piece vocabulary disagrees.
         config["vocabSize"] = 34;
         config["blankId"] = 34;
         config["joint"]["numClasses"] = 35;
         test::writeJson(d / "model.json", config);
         auto vocab = test::readJson(d / "vocab.json");
         while (vocab["pieces"].size() < 33) vocab["pieces"].push_back("x");
         test::writeJson(d / "vocab.json", vocab);
       },
       true, "invalid vocab.json: vocabulary size 33 != 34"},
      {"blank beyond the pieces",
       [](const auto& d) {
         auto config = test::readJson(d / "model.json");
         // Only the blank and class count move, while vocab.json keeps its 14 pieces.
         config["blankId"] = 15;
         config["joint"]["numClasses"] = 16;
         test::writeJson(d / "model.json", config);
       },
       true, "invalid vocab.json: vocabulary size 14 != 14"},
      {"no decoder.onnx", [](const auto& d) { std::filesystem::remove(d / "decoder.onnx"); }, true,
       "missing model file decoder.onnx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from a clean copy, so no earlier change leaks into it.
    std::filesystem::remove_all(dir_);
    test::copyModelSet("tone", dir_);
    c.change(dir_);
    if (c.refresh) refreshManifest();
    // Only a prefix is compared, because the rest (sizes, hashes, details) varies by case.
    EXPECT_TRUE(loadError().starts_with(c.error)) << loadError();
  }
}

TEST(TranscriberLoadChecks, ModelsThatDoNotFitTheDescriptionFailAtLoad) {
  // Each prepared set breaks its description in one way, and the load must fail naming the model
  // file concerned.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"mismatch-joint-output-name", "invalid joint.onnx: "},
      {"mismatch-decoder-input-name", "invalid decoder.onnx: "},
      {"mismatch-encoded-len-type", "invalid encoder.onnx: "},
      {"mismatch-joint-rank", "invalid joint.onnx: "},
      {"mismatch-joint-classes", "invalid joint.onnx: "},
      {"mismatch-vad-state-rank", "invalid silero_vad.onnx: "},
  };
  for (const auto& [set, prefix] : cases) {
    auto loaded = Transcriber::load(test::modelSet(set).string(), SessionSettings{}, true);
    ASSERT_FALSE(loaded.isOk()) << set;
    EXPECT_TRUE(loaded.error().description().starts_with(prefix)) << set << ": " << loaded.error().description();
  }
}

TEST(TranscriberRun, SelfTestRecordingDecodesToTheSentenceAtTheOnsets) {
  const auto transcriber = test::loadTranscriber(test::modelSet("tone"));
  const auto wav = WAVFile::readSamples(test::modelSet("audio") / "self_test.wav");
  ASSERT_TRUE(wav.isOk());
  const test::ToneAudio reference = test::phraseAudio({test::kSelfTestTokens});
  // The recording must follow phraseAudio's layout for its onsets to serve as the reference
  // positions.
  ASSERT_EQ(wav->size(), reference.samples.size()) << "the generator's recording follows the phrase rules";

  const auto n = static_cast<std::int64_t>(wav->size());
  // run decodes a single window directly, with no VAD or planning.
  const auto result = transcriber->run(wholeJob(0, n), *wav);
  ASSERT_TRUE(result.isOk()) << result.error().description();
  EXPECT_EQ(result->piece.tokens, test::kSelfTestTokens);
  EXPECT_EQ(transcriber->tokenizer().decode(result->piece.tokens), test::kSelfTestText);
  ASSERT_EQ(result->piece.positions.size(), reference.onsets.size());
  for (std::size_t i = 0; i < reference.onsets.size(); ++i) {
    // 640 samples is 40 ms at 16 kHz.
    EXPECT_NEAR(result->piece.positions[i], reference.onsets[i].onset, 640) << i;
  }
  EXPECT_GT(result->timings.featuresMs, 0.0);
  EXPECT_GT(result->timings.encoderMs, 0.0);
  EXPECT_GT(result->timings.decodeMs, 0.0);

  // The same samples as a window further into a recording: every position moves by its start.
  const auto shifted = transcriber->run({{32000, 32000 + n}, {32000, 32000 + n}, {kOpenLower, kOpenUpper}}, *wav);
  ASSERT_TRUE(shifted.isOk());
  EXPECT_EQ(shifted->piece.tokens, result->piece.tokens);
  for (std::size_t i = 0; i < result->piece.positions.size(); ++i) {
    EXPECT_EQ(shifted->piece.positions[i], result->piece.positions[i] + 32000);
  }
}

TEST(TranscriberRun, TheFeaturesInputIsWipedAfterEveryWindow) {
  const auto transcriber = test::loadTranscriber(test::modelSet("tone"));
  const test::ToneAudio audio = test::phraseAudio({{0, 1}});
  std::vector<std::size_t> wipes;
  // The observer records the byte count of each wipe. It is cleared before any assertion, so an
  // ASSERT that returns early cannot leave it installed.
  setSecureWipeObserverForTesting([&](const void*, std::size_t n) { wipes.push_back(n); });
  const auto n = static_cast<std::int64_t>(audio.samples.size());
  const auto result = transcriber->run(wholeJob(0, n), audio.samples);
  // A window that fails in the features model is wiped too.
  const auto failing = test::loadTranscriber(test::modelSet("fail-features"));
  std::vector<float> seven(4000, 7.0f);
  const auto failed = failing->run(wholeJob(0, 4000), seven);
  setSecureWipeObserverForTesting(nullptr);
  ASSERT_TRUE(result.isOk());
  ASSERT_FALSE(failed.isOk());
  EXPECT_TRUE(failed.error().description().starts_with("ONNX Runtime: features.onnx: ")) << failed.error().description();
  // One wipe per run, four bytes per float sample, for the failed run too: 4000 samples give 16000
  // bytes.
  EXPECT_EQ(wipes, (std::vector<std::size_t>{audio.samples.size() * 4, 4000 * 4}));
}

TEST(TranscriberRun, AWindowShorterThanTheAnalysisWindowRunsNoModelAfterTheFeatures) {
  // The encoder of this set fails on any run over loud input; it is never reached.
  const auto transcriber = test::loadTranscriber(test::modelSet("fail-encoder"));
  // Loud input that would make this set's encoder fail; at 399 samples the run stops after the
  // features, with empty tokens and zero encoder and decode time.
  const std::vector<float> loud(399, 7.0f);
  const auto result = transcriber->run(wholeJob(0, 399), loud);
  ASSERT_TRUE(result.isOk()) << result.error().description();
  EXPECT_TRUE(result->piece.tokens.empty());
  EXPECT_EQ(result->timings.encoderMs, 0.0);
  EXPECT_EQ(result->timings.decodeMs, 0.0);
  const std::vector<float> longer(800, 7.0f);
  // At 800 samples the encoder is reached and fails, showing that the short window really skipped
  // it.
  EXPECT_FALSE(transcriber->run(wholeJob(0, 800), longer).isOk());
}

TEST(TranscriberRun, OutputsOfTheWrongShapeAreUnexpected) {
  const test::ToneAudio audio = test::phraseAudio({test::kSelfTestTokens});
  // 8 s at 16 kHz: the sentence, then zeros.
  std::vector<float> eightSeconds(128000, 0.0f);
  std::copy_n(audio.samples.begin(), std::min<std::size_t>(audio.samples.size(), 128000), eightSeconds.begin());
  struct Case {
    std::string set;
    std::string error;  // empty: decodes the sentence
  };
  // The two shape mismatches give exact errors; the two encoded-length variants must still decode
  // the sentence.
  const std::vector<Case> cases{
      {"mismatch-center", "unexpected model output: features shape [1, 64, 798], expected [1, 64, 801]"},
      {"mismatch-dmodel", "unexpected model output: encoded shape [1, 8, 200]"},
      {"mismatch-encoded-len-over", ""},
      {"mismatch-encoded-len-empty", ""},
  };
  for (const Case& c : cases) {
    const auto transcriber = test::loadTranscriber(test::modelSet(c.set));
    const auto result = transcriber->run(wholeJob(0, 128000), eightSeconds);
    if (c.error.empty()) {
      ASSERT_TRUE(result.isOk()) << c.set << ": " << result.error().description();
      EXPECT_EQ(result->piece.tokens, test::kSelfTestTokens) << c.set;
    } else {
      ASSERT_FALSE(result.isOk()) << c.set;
      EXPECT_EQ(result.error().description(), c.error);
    }
  }
}

TEST(TranscriberContext, SecondsBecomeSamples) {
  const double inf = std::numeric_limits<double>::infinity();
  // Non-positive values and NaN give 0, while infinity and values too large for the type give the
  // largest int64. For example, 1.00007 × 16000 = 16001.12, which gives 16001.
  const std::vector<std::pair<double, std::int64_t>> cases{
      {1.0, 16000}, {0.5, 8000}, {1.00007, 16001}, {0.0, 0}, {-1.0, 0},
      {std::nan(""), 0}, {-inf, 0}, {inf, std::numeric_limits<std::int64_t>::max()},
      {1e300, std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& [seconds, samples] : cases) EXPECT_EQ(Transcriber::contextSamples(16000, seconds), samples) << seconds;
}

TEST(TranscriberWarmUp, RunsOnSilence) {
  // The stock set warms up without error.
  EXPECT_TRUE(test::loadTranscriber(test::modelSet("tone"))->warmUp().isOk());
  const auto failing = test::loadTranscriber(test::modelSet("fail-vad"));
  EXPECT_TRUE(failing->warmUp().isOk());  // silence never trips the trigger
}

}  // namespace
}  // namespace quorvel
