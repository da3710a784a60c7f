// Recognition of long tone recordings with the shipped chunking values: cuts in pauses, cuts
// inside continuous speech, and streams in blocks of any size against the one-shot result.
#include <algorithm>

#include <gtest/gtest.h>

#include "core/join_assembler.h"
#include "core/streaming_session.h"
#include "core/support/model_sets.h"
#include "core/support/owner.h"
#include "core/support/recognition.h"
#include "core/support/tone_audio.h"
#include "core/text_joiner.h"
#include "core/transcriber.h"

namespace quorvel {
namespace {

// These are the open bounds of the first and last keep ranges.
constexpr std::int64_t kOpenLower = SampleRange::kOpenLower;
constexpr std::int64_t kOpenUpper = SampleRange::kOpenUpper;
// These are the cuts expected for 1,000,000 samples of continuous speech, which split it into
// three chunks.
constexpr std::int64_t kCut1 = 333333;
constexpr std::int64_t kCut2 = 666666;

// The tone set is loaded once and shared by every test in the process.
std::shared_ptr<const Transcriber> toneSet() {
  static const auto set = test::loadTranscriber(test::modelSet("tone"));
  return set;
}

// The expected text is the decoded form of the token sequence the generator placed in the audio.
std::string expectedText(const test::ToneAudio& audio) {
  return toneSet()->tokenizer().decode(test::tokensOf(audio));
}

std::vector<std::int64_t> flat(const std::vector<std::vector<std::int64_t>>& perChunk) {
  std::vector<std::int64_t> out;
  for (const auto& ids : perChunk) out.insert(out.end(), ids.begin(), ids.end());
  return out;
}

// A failure throws, so a broken run ends the test with the error description instead of reading a
// missing value.
Transcription oneShot(const test::ToneAudio& audio) {
  auto result = toneSet()->transcribe(audio.samples, Transcriber::defaultJoinContextSeconds);
  if (!result.isOk()) throw std::runtime_error(result.error().description());
  return std::move(result).value();
}

// 75 s of phrases: every cut falls in a pause.
const test::ToneAudio& phrases() {
  // Seed 2024 with 75 s at 16000 samples per second gives 1,200,000 samples, enough for at least
  // three chunks.
  static const test::ToneAudio audio = test::randomPhrases(2024, 75 * 16000);
  return audio;
}

TEST(LongAudio, PhrasesAreCutInPausesAndJoinedExactly) {
  const test::ToneAudio& audio = phrases();
  const Transcription result = oneShot(audio);
  EXPECT_EQ(result.mode, Transcription::Mode::chunked);
  ASSERT_GE(result.chunks.size(), 3u);
  for (std::size_t i = 0; i < result.chunks.size(); ++i) {
    // 352000 is the tone set's longform.maxChunkSamples. Chunks must also be non-empty and must
    // not overlap.
    EXPECT_LE(result.chunks[i].length(), 352000);
    EXPECT_LT(result.chunks[i].lowerBound, result.chunks[i].upperBound);
    if (i > 0) {
      EXPECT_LE(result.chunks[i - 1].upperBound, result.chunks[i].lowerBound);
    }
  }
  EXPECT_EQ(result.text, expectedText(audio));
  EXPECT_EQ(flat(result.tokenIds), test::tokensOf(audio));
}

TEST(LongAudio, ContinuousSpeechIsCutInsideItAndNoWordIsLost) {
  // No onset within 1000 samples of a cut.
  const test::ToneAudio audio = test::continuousSpeech(5, 1000000, {kCut1 - 2333, kCut1 + 2067, kCut2 - 2666, kCut2 + 1734});
  const Transcription result = oneShot(audio);
  EXPECT_EQ(result.chunks, (std::vector<SampleRange>{{0, kCut1}, {kCut1, kCut2}, {kCut2, 1000000}}));
  // With a 16000-sample context, each window widens its chunk on both sides within the audio:
  // 333333 + 16000 = 349333 and 333333 − 16000 = 317333. The keep ranges meet exactly at the cuts.
  EXPECT_EQ(PieceJob::jobs(result.chunks, 1000000, 16000),
            (std::vector<PieceJob>{{{0, kCut1}, {0, 349333}, {kOpenLower, kCut1}},
                                   {{kCut1, kCut2}, {317333, 682666}, {kCut1, kCut2}},
                                   {{kCut2, 1000000}, {650666, 1000000}, {kCut2, kOpenUpper}}}));
  EXPECT_EQ(result.text, expectedText(audio));
}

// A word on the first cut is heard by both neighbouring windows at some onsets; the seam keeps
// one. The windows here are short but start where the planned ones do, so tokens fall on the
// same grids (a window starting at s places tokens at s + 320 mod 640).
TEST(LongAudio, AWordOnTheCutIsKeptOnce) {
  const auto transcriber = toneSet();
  // 320000 is 500 × 640, so the left window's tokens fall on the same grid as a window starting at
  // 0. The right window starts at 317333, as the planned one does.
  const PieceJob left{{0, kCut1}, {320000, 349333}, {kOpenLower, kCut1}};
  const PieceJob right{{kCut1, kCut2}, {317333, 345000}, {kCut1, kOpenUpper}};
  bool sawBothSides = false;
  // The sweep moves the middle burst through ±1200 samples around the first cut in steps of 16,
  // with its neighbours 4400 samples away on each side.
  for (std::int64_t onset = kCut1 - 1200; onset <= kCut1 + 1200; onset += 16) {
    std::vector<float> samples(350000, 0.0f);
    test::addBurst(samples, 5, onset - 4400);
    test::addBurst(samples, 6, onset);
    test::addBurst(samples, 7, onset + 4400);
    const auto window = [&](const PieceJob& job) {
      return std::span<const float>(samples).subspan(static_cast<std::size_t>(job.window.lowerBound),
                                                     static_cast<std::size_t>(job.window.length()));
    };
    const auto a = transcriber->run(left, window(left));
    const auto b = transcriber->run(right, window(right));
    ASSERT_TRUE(a.isOk() && b.isOk());
    // A piece has the word only when it holds token 6 exactly once.
    const auto has = [](const DecodedPiece& p) { return std::ranges::count(p.tokens, 6) == 1; };
    // At least one onset must put the word in both windows; otherwise duplicate removal was never
    // exercised.
    sawBothSides = sawBothSides || (has(a->piece) && has(b->piece));
    const std::vector<PieceJob> jobs{left, right};
    const std::vector<DecodedPiece> pieces{a->piece, b->piece};
    const auto joined = JoinAssembler::assemble(jobs, pieces, transcriber->tokenizer());
    // Whatever the onset, the joined result holds each word exactly once.
    EXPECT_EQ(flat(joined.tokenIds), (std::vector<std::int64_t>{5, 6, 7})) << "onset " << onset;
  }
  EXPECT_TRUE(sawBothSides) << "the sweep never reached the duplicate band";

  // These are full one-shot runs with a word anchored just before the first cut and just after the
  // second.
  for (const std::int64_t anchor : {kCut1 - 150, kCut2 + 100}) {
    const test::ToneAudio audio = test::continuousSpeech(11, 1000000, {anchor});
    EXPECT_EQ(oneShot(audio).text, expectedText(audio)) << anchor;
  }
}

// Streams `audio` in blocks of `block` samples; returns the finish and checks the committed
// text along the way.
struct Streamed {
  // Holds the finish result, the early chunk count, the decodes counted at finish, and whether any
  // text was committed before finishing.
  Transcription result;
  std::int64_t earlyChunks = 0;
  std::int64_t decodesAtFinish = 0;
  bool committedBeforeFinish = false;
};

Streamed stream(const test::ToneAudio& audio, std::int64_t block) {
  test::Owner owner;
  Streamed out;
  // Everything runs inside owner.run, and the session uses the owner's executor.
  owner.run([&] {
    const std::string expected = expectedText(audio);
    auto log = std::make_shared<test::DecodeLog>();
    StreamingSession::Options options;
    options.makeDecoder = test::countingDecoders(toneSet(), log);
    auto session = StreamingSession::create(toneSet(), Transcriber::defaultJoinContextSeconds, owner.executor(),
                                            std::move(options));
    ASSERT_TRUE(session.isOk());
    const auto n = static_cast<std::int64_t>(audio.samples.size());
    for (std::int64_t offset = 0; offset < n; offset += block) {
      const auto piece = std::span(audio.samples).subspan(offset, std::min(block, n - offset));
      // Each block is appended at its absolute offset; nullopt means the block was accepted.
      ASSERT_EQ((*session)->append(piece, offset), std::nullopt);
      // Committed text is read after blocks of at least 8000 samples and after the last block, so
      // one-sample streaming avoids a check after each of its 1,200,000 appends. The committed
      // text must always be a prefix of the expected final text.
      if (block >= 8000 || offset + block >= n) {
        const std::string committed = (*session)->committedText();
        EXPECT_TRUE(expected.starts_with(committed)) << committed;
        out.committedBeforeFinish = out.committedBeforeFinish || !committed.empty();
      }
    }
    auto finished = (*session)->finish(n);
    ASSERT_TRUE(finished.isOk()) << finished.description();
    out.result = std::move(finished).value();
    out.earlyChunks = (*session)->earlyChunkCount();
    // These are the decodes that the counting decoders logged on this thread, counted after
    // finish.
    out.decodesAtFinish = log->countOnThisThread();
  });
  return out;
}

class LongStream : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(LongStream, GivesTheOneShotResultDecodingOnlyTheLastChunkAtTheFinish) {
  const test::ToneAudio& audio = phrases();
  const Transcription expected = oneShot(audio);
  const Streamed streamed = stream(audio, GetParam());
  EXPECT_EQ(streamed.result.text, expected.text);
  EXPECT_EQ(streamed.result.tokenIds, expected.tokenIds);
  EXPECT_EQ(streamed.result.chunks, expected.chunks);
  // Every chunk but the last must be decoded before finish, and finish must decode exactly once.
  EXPECT_EQ(streamed.earlyChunks, static_cast<std::int64_t>(expected.chunks.size()) - 1);
  EXPECT_EQ(streamed.decodesAtFinish, 1);
}

// The block sizes include a single sample and 12345, which does not divide 16000.
INSTANTIATE_TEST_SUITE_P(Blocks, LongStream, ::testing::Values(1, 512, 8000, 12345, 16000));

TEST(LongAudio, CutPiecesOfALongSegmentAreDecodedEarly) {
  // 50 s of continuous speech, a 1.5 s pause, then an 8 s phrase.
  test::ToneAudio audio = test::continuousSpeech(3, 50 * 16000);
  const auto speechEnd = static_cast<std::int64_t>(audio.samples.size());
  const test::ToneAudio tail = test::phraseAudio({{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 1, 2, 3, 4, 5}}, 24000, 8000);
  audio.samples.insert(audio.samples.end(), tail.samples.begin(), tail.samples.end());
  // Keeps the last speech token from repeating the phrase's first token where the two parts meet.
  if (audio.onsets.back().token == 1) audio.onsets.back().token = 2;  // never the same token twice in a row
  for (const auto& o : tail.onsets) audio.onsets.push_back({o.token, o.onset + speechEnd});
  // The speech part is cleared and each burst is drawn again from the onset list, so the audio
  // matches any token changed above.
  std::fill(audio.samples.begin(), audio.samples.begin() + speechEnd, 0.0f);
  for (const auto& o : audio.onsets) test::addBurst(audio.samples, o.token, o.onset);

  const Transcription expected = oneShot(audio);
  EXPECT_EQ(expected.text, expectedText(audio));
  const Streamed streamed = stream(audio, 8000);
  // 50 s is 800000 samples, over the 352000-sample chunk limit. The segment is therefore cut, and
  // at least two of its pieces must decode before finish.
  EXPECT_GE(streamed.earlyChunks, 2);
  EXPECT_EQ(streamed.result.text, expected.text);
  EXPECT_EQ(streamed.result.tokenIds, expected.tokenIds);
}

}  // namespace
}  // namespace quorvel
