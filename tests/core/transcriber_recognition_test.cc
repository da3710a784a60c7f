/*
 * Runs whole recognitions through Transcriber::transcribe on two transcribers shared by the suite:
 * the stock tone set, and a copy with 4 s chunks and small speech minimums. Tests feed either tone
 * audio, letting the transcriber compute VAD itself, or zero samples with hand-made speech
 * probabilities. A PieceReuse map and a decoder passed in (RefusingDecoder or CountingDecoder)
 * show which pieces are decoded and how seams join. They also show when the result is noSpeech,
 * direct or chunked.
 */
#include <algorithm>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/support/model_sets.h"
#include "core/support/recognition.h"
#include "core/support/tone_audio.h"
#include "core/transcriber.h"

namespace quorvel {
namespace {

using Mode = Transcription::Mode;

// Fails every decode: proves that a recognition took all its pieces from the reuse map.
class RefusingDecoder final : public PieceDecoder {
 public:
  EngineResult<PieceResult> run(const PieceJob&, std::span<const float>) override {
    // An error for any job, so transcribe fails if a single piece is missing from the reuse map.
    return EngineError::onnxRuntime("not expected to decode");
  }
};

// Speech probabilities: silence, then `speechWindows` windows of speech, then silence.
std::vector<float> probabilities(std::size_t leading, std::size_t speechWindows, std::size_t trailing) {
  // One value per VAD window; the vector has leading+speechWindows+trailing entries.
  std::vector<float> p(leading, 0.0f);
  p.insert(p.end(), speechWindows, 1.0f);
  p.insert(p.end(), trailing, 0.0f);
  return p;
}

class Recognition : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Loaded once for the whole suite; tests only read these shared const transcribers.
    tone_ = test::loadTranscriber(test::modelSet("tone"));
    // Chunks of at most 4 s; segments and the no-speech limit below the planner's threshold.
    const auto dir = std::filesystem::path(::testing::TempDir()) / ("short_chunks_" + std::to_string(::getpid()));
    // The copy is edited rather than the shared set, so tone_ keeps the stock parameters.
    test::copyModelSet("tone", dir);
    auto config = test::readJson(dir / "model.json");
    // 64000 samples is 4 s at the 16000 Hz rate these tests pass.
    config["longform"]["maxChunkSamples"] = 64000;
    config["longform"]["minSamples"] = 48000;
    config["longform"]["minTotalSpeechSamples"] = 1000;
    config["vad"]["minSpeechSamples"] = 1000;
    test::writeJson(dir / "model.json", config);
    shortChunks_ = test::loadTranscriber(dir);
    // The copy is removed once loaded; no test reads the directory afterwards.
    std::filesystem::remove_all(dir);
  }
  static void TearDownTestSuite() {
    // Released explicitly so the static pointers give up the sessions when the suite ends.
    tone_.reset();
    shortChunks_.reset();
  }

  static std::shared_ptr<const Transcriber> tone_;
  static std::shared_ptr<const Transcriber> shortChunks_;
};
std::shared_ptr<const Transcriber> Recognition::tone_;
std::shared_ptr<const Transcriber> Recognition::shortChunks_;

TEST_F(Recognition, SilenceIsNoSpeechAndRunsNoModel) {
  const std::vector<float> silence(48000, 0.0f);
  // 48000 samples is 3 s, hence audioSeconds 3.0. VAD still runs and takes time, but no model
  // after it does.
  const auto result = tone_->transcribe(silence, Transcriber::defaultJoinContextSeconds);
  ASSERT_TRUE(result.isOk());
  EXPECT_EQ(result->mode, Mode::noSpeech);
  EXPECT_EQ(result->text, "");
  EXPECT_TRUE(result->chunks.empty());
  EXPECT_TRUE(result->tokenIds.empty());
  EXPECT_EQ(result->audioSeconds, 3.0);
  EXPECT_EQ(result->featuresMs + result->encoderMs + result->decodeMs, 0.0);
  EXPECT_GT(result->vadMs, 0.0);
  EXPECT_GE(result->totalMs, result->vadMs);
}

TEST_F(Recognition, SpeechOfExactlyTheMinimumIsRecognised) {
  // Speech from window 2 to the end: padded, it covers [544, n), so n = 8544 gives 8000 samples.
  for (const auto& [n, mode] : std::vector<std::pair<std::int64_t, Mode>>{{8544, Mode::direct}, {8543, Mode::noSpeech}}) {
    const std::vector<float> samples(static_cast<std::size_t>(n), 0.0f);
    // 17 windows in all: 2 silent, then 15 of speech running to the end.
    const auto p = probabilities(2, 15, 0);
    // Probabilities are passed in, so the 0.5 given here is reported back as vadMs rather than
    // measured.
    const auto result = tone_->transcribe(samples, p, 0.5, {}, 16000);
    ASSERT_TRUE(result.isOk());
    // 8543 leaves 7999 samples of speech, one short of the minimum, so that case gives noSpeech.
    EXPECT_EQ(result->mode, mode) << n;
    EXPECT_EQ(result->vadMs, 0.5);
  }
}

TEST_F(Recognition, OneChunkUpToTheLimitThenPlannedChunks) {
  const test::ToneAudio phrases = test::phraseAudio({{0, 1, 2}, {3, 5, 6}, {7, 8, 9}});
  ASSERT_LT(phrases.samples.size(), 64000u);
  // 64000 equals maxChunkSamples and is decoded as one direct chunk; one sample more forces a
  // planned, chunked recognition.
  for (const std::int64_t n : {64000, 64001}) {
    std::vector<float> samples = phrases.samples;
    samples.resize(static_cast<std::size_t>(n), 0.0f);
    const auto result = shortChunks_->transcribe(samples, Transcriber::defaultJoinContextSeconds);
    ASSERT_TRUE(result.isOk());
    // The same text is expected either way, so planning into chunks must not change what is
    // recognised.
    EXPECT_EQ(result->text, "Встреча перенесена на пятницу 23 октября в половине одиннадцатого");
    if (n == 64000) {
      EXPECT_EQ(result->mode, Mode::direct);
      EXPECT_EQ(result->chunks, (std::vector<SampleRange>{{0, 64000}}));
    } else {
      EXPECT_EQ(result->mode, Mode::chunked);
      EXPECT_GE(result->chunks.size(), 1u);
      // Each planned chunk yields exactly one list of token ids.
      EXPECT_EQ(result->tokenIds.size(), result->chunks.size());
    }
  }
}

TEST_F(Recognition, AChunkedPlanMayBeEmpty) {
  // One short segment: enough speech for this set, too short for the planner to keep.
  const std::vector<float> samples(64001, 0.0f);
  // 125 windows, only 3 of them speech. That passes this copy's 1000-sample VAD minimum but not
  // the planner's 48000, and 64001 samples exceeds the chunk limit, so the result is chunked with
  // no chunks.
  const auto result = shortChunks_->transcribe(samples, probabilities(10, 3, 112), 0, {}, 16000);
  ASSERT_TRUE(result.isOk());
  EXPECT_EQ(result->mode, Mode::chunked);
  EXPECT_TRUE(result->chunks.empty());
  EXPECT_EQ(result->text, "");
}

// Reused pieces stand in for decoding; only context ≥ 1 with two or more jobs repairs seams.
TEST_F(Recognition, SeamsAreRepairedOnlyWithContextAndSeveralChunks) {
  const std::vector<float> samples(160000, 0.0f);
  // Two stretches of speech, far enough apart to be planned as two chunks.
  auto p = probabilities(0, 40, 120);
  p.resize(200, 1.0f);
  p.resize(313, 0.0f);
  // Segments and chunks are computed the same way transcribe does, to find the seam and build
  // matching reuse keys.
  const auto segments = shortChunks_->segmenter().segments(p, 160000);
  const auto chunks = shortChunks_->planner().chunks(segments, 160000);
  ASSERT_EQ(chunks.size(), 2u);

  struct Case {
    std::int64_t context;
    std::string text;
  };
  for (const Case& c : {Case{16000, "на пятницу 23"}, Case{0, "на пятницу пятницу 23"}}) {
    // Built with the same context that transcribe is given below, so each reuse key equals the job
    // transcribe looks up.
    const auto jobs = PieceJob::jobs(chunks, 160000, c.context);
    // The same word heard on both sides of the seam.
    const std::int64_t seam = chunks[1].lowerBound;
    // Token 3 ends piece 0 at seam−500 and begins piece 1 at seam+500. With context the repeat is
    // dropped (tokens 2,3,5); with context 0 both copies stay. Each piece's timings are 1, 2 and
    // 3, which sum to the 2, 4 and 6 checked below.
    PieceReuse reuse{
        {jobs[0], {{{2, 3}, {1000, seam - 500}}, {1, 2, 3}}},
        {jobs[1], {{{3, 5}, {seam + 500, seam + 5000}}, {1, 2, 3}}},
    };
    RefusingDecoder refusing;
    // The refusing decoder proves both pieces came from the reuse map.
    const auto result = shortChunks_->transcribe(samples, p, 0, reuse, c.context, refusing);
    ASSERT_TRUE(result.isOk()) << result.error().description();
    EXPECT_EQ(result->text, c.text) << c.context;
    EXPECT_EQ(result->featuresMs, 2.0);  // reused timings count too
    EXPECT_EQ(result->encoderMs, 4.0);
    EXPECT_EQ(result->decodeMs, 6.0);
  }
}

TEST_F(Recognition, OnlyEqualJobsAreReused) {
  const test::ToneAudio audio = test::phraseAudio({test::kSelfTestTokens});
  const auto n = static_cast<std::int64_t>(audio.samples.size());
  const auto p = tone_->vadProbabilities(audio.samples).value();
  // The whole recording as one window, with both keep bounds open.
  const PieceJob job{{0, n}, {0, n}, {SampleRange::kOpenLower, SampleRange::kOpenUpper}};
  // A fake piece holding token 10 at sample 100, which stands out from the real decode.
  const PieceResult fake{{{10}, {100}}, {}};
  struct Case {
    PieceJob key;
    std::string text;
    std::int64_t decodes;
  };
  // The first key equals the job, so the fake is used and nothing is decoded. The other two keys
  // differ from it only in the window's upper bound or the keep upper bound, so each is decoded
  // once from the audio.
  const std::vector<Case> cases{
      {job, "утра", 0},
      {{{0, n}, {0, n + 1}, job.keep}, test::kSelfTestText, 1},
      {{{0, n}, {0, n}, {SampleRange::kOpenLower, n}}, test::kSelfTestText, 1},
  };
  for (const Case& c : cases) {
    auto log = std::make_shared<test::DecodeLog>();
    // A fresh log for each case, so the decode count covers that case alone.
    test::CountingDecoder counting(std::move(tone_->makeWindowDecoder()).value(), log);
    const auto result = tone_->transcribe(audio.samples, p, 0, PieceReuse{{c.key, fake}}, 16000, counting);
    ASSERT_TRUE(result.isOk());
    EXPECT_EQ(result->text, c.text);
    EXPECT_EQ(static_cast<std::int64_t>(log->jobs().size()), c.decodes);
  }
}

TEST_F(Recognition, AFailingModelEndsTheRecognition) {
  const auto failing = test::loadTranscriber(test::modelSet("fail-features"));
  test::ToneAudio audio = test::phraseAudio({{0, 1, 2}});
  // Sample 9000 falls inside the second burst (8400 to 10800). The loud value trips the
  // fail-features set, and its error ends the whole transcription.
  audio.samples[9000] = 7.0f;
  const auto result = failing->transcribe(audio.samples, Transcriber::defaultJoinContextSeconds);
  ASSERT_FALSE(result.isOk());
  EXPECT_TRUE(result.error().description().starts_with("ONNX Runtime: features.onnx: ")) << result.error().description();
}

}  // namespace
}  // namespace quorvel
