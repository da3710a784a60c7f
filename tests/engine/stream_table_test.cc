/*
 * Drives the engine service's stream calls through the EngineServiceTest helpers (begin, append,
 * stream, progress, finish, cancel), with an adjustable clock, a heap-trim counter and captured
 * log lines. Tests cover eviction of stale and surplus streams, matching a streamed recording to
 * the one-shot text, trims after early decodes and at each stream's end, and one-shot requests
 * going ahead while a cancelled stream's decode is blocked. Others cover the code and text of each
 * broken stream, refusal when the models fail to load, and calls on unknown or closed ids. Tests
 * that need several fresh services call TearDown and SetUp inside one loop and remove models_
 * after each case.
 */
#include "engine/stream_table.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/transcriber.h"
#include "engine_service_fixture.h"

namespace quorvel::test {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr const char* kUnknown = "No such dictation stream.";
// What progress and finish return for an id the table does not hold.
const Outcome<std::string> kGone = Failure{7, kUnknown};
// The progress of an open stream that has decoded nothing: an empty committed text.
const Outcome<std::string> kOpenNothingDecoded = std::string();

class StreamTableTest : public EngineServiceTest {
 protected:
  // `sentence` over and over, for at least a minute: long enough for early decodes.
  static std::vector<float> aMinuteOf(const std::vector<float>& sentence) {
    std::vector<float> samples;
    while (samples.size() < 60 * 16000) samples.insert(samples.end(), sentence.begin(), sentence.end());
    return samples;
  }
  // Progress of each id, in order: the open ones answer "", the others code 7.
  std::vector<Outcome<std::string>> progressOf(const std::vector<std::string>& ids) {
    std::vector<Outcome<std::string>> out;
    for (const std::string& id : ids) out.push_back(progress(id));
    return out;
  }
};

struct EvictionCase {
  std::string name;
  // The gap before opening this stream, applied to the clock before its begin; openAfter[0] counts
  // from start().
  std::vector<nanoseconds> openAfter;  // a, b, c, d... each opened this long after the one before
  // One flag per id, in the same order as openAfter.
  std::vector<bool> open;              // which of them are still open at the end
};

TEST_F(StreamTableTest, EvictsStaleStreamsAndTheOldestOfThree) {
  // A stream is stale only when older than this; age equal to it keeps the stream.
  const nanoseconds kStale = seconds(2400);
  const std::vector<EvictionCase> cases = {
      {"three fit", {seconds(0), seconds(1), seconds(1)}, {true, true, true}},
      {"a fourth evicts the oldest", {seconds(0), seconds(1), seconds(1), seconds(1)}, {false, true, true, true}},
      {"equal ages: the first in the table goes", {seconds(0), seconds(0), seconds(0), seconds(0)},
       {false, true, true, true}},
      {"exactly 2400 s old is not stale", {seconds(0), kStale}, {true, true}},
      {"one nanosecond more is", {seconds(0), kStale + nanoseconds(1)}, {false, true}},
      {"stale ones go before the count is checked", {seconds(0), seconds(1), seconds(1), kStale},
       {false, false, true, true}},
      {"every stale one goes", {seconds(0), seconds(1), kStale + seconds(1)}, {false, false, true}},
  };
  for (const EvictionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts on a freshly set-up fixture and service.
    TearDown();
    SetUp();
    start();
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < c.openAfter.size(); ++i) {
      clock_.advance(c.openAfter[i]);
      // Ids "a", "b", "c"... in opening order.
      ids.push_back(std::string(1, static_cast<char>('a' + i)));
      // nullopt means the stream opened.
      ASSERT_EQ(begin(ids.back()), std::nullopt);
    }
    std::vector<Outcome<std::string>> expected;
    for (const bool open : c.open) expected.push_back(open ? kOpenNothingDecoded : kGone);
    EXPECT_EQ(progressOf(ids), expected);
    // Clears the fixture's model folder before the next case sets it up again.
    std::filesystem::remove_all(models_);
  }
}

TEST_F(StreamTableTest, StreamsTheSelfTestRecordingToTheOneShotText) {
  start();
  const std::vector<float> samples = selfTestSamples();
  ASSERT_EQ(begin("dictation"), std::nullopt);
  // Blocks of 8000 samples, half a second each at 16 kHz.
  stream("dictation", samples, 8000);
  const Outcome<TranscriptResult> result = finish("dictation", static_cast<std::int64_t>(samples.size()));
  ASSERT_TRUE(std::holds_alternative<TranscriptResult>(result)) << std::get<Failure>(result).message;
  EXPECT_EQ(std::get<TranscriptResult>(result).text(), kSentence);
  EXPECT_EQ(std::get<TranscriptResult>(result).chunks(), 1);
  const std::vector<std::string> info = logged(LogLevel::info);
  ASSERT_EQ(info.size(), 2u);
  // The summary line gives the duration to two decimals, chunk and early-decode counts, then the
  // finish time. Its text is logged as "<private>".
  EXPECT_TRUE(info[1].starts_with(fmt::format("stream: {:.2f} s, 1 chunk(s), 0 early, finish ",
                                              static_cast<double>(samples.size()) / 16000)))
      << info[1];
  EXPECT_TRUE(info[1].ends_with(" ms: <private>")) << info[1];
  // A finished stream leaves the table, so finishing it again answers code 7.
  EXPECT_EQ(finish("dictation", static_cast<std::int64_t>(samples.size())),
            (Outcome<TranscriptResult>(Failure{7, kUnknown})));
}

TEST_F(StreamTableTest, EachEarlyDecodeAndEachStreamsEndTrimTheHeap) {
  start();
  const std::vector<float> sentence = selfTestSamples();
  const std::vector<float> samples = aMinuteOf(sentence);
  ASSERT_EQ(begin("long"), std::nullopt);
  stream("long", samples, 8000);
  ASSERT_TRUE(std::holds_alternative<TranscriptResult>(finish("long", static_cast<std::int64_t>(samples.size()))));
  sync();
  const std::vector<std::string> info = logged(LogLevel::info);
  ASSERT_FALSE(info.empty());
  long chunks = 0;
  long early = 0;
  // %*f skips the duration; both counts must parse.
  ASSERT_EQ(std::sscanf(info.back().c_str(), "stream: %*f s, %ld chunk(s), %ld early", &chunks, &early), 2)
      << info.back();
  ASSERT_GT(early, 0);
  // For example, 3 early decodes give 4 trims.
  EXPECT_EQ(trims_, early + 1) << "one per early decode and one after the finish";

  ASSERT_EQ(begin("cancelled"), std::nullopt);
  stream("cancelled", sentence, 8000);
  cancel("cancelled");
  sync();
  // A cancelled stream's end trims once more, even with no finish.
  EXPECT_EQ(trims_, early + 2);
}

// The first job it runs waits at a gate until the test opens it.
class GatedDecoder final : public PieceDecoder {
 public:
  // Rules for the gate: entered is set when the gated job arrives, open is set by the test, and
  // left is set after the inner decode returns. All three are read and written under mutex, with
  // changed notified on each change.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
    bool left = false;
  };

  GatedDecoder(std::unique_ptr<PieceDecoder> inner, std::shared_ptr<Gate> gate)
      : inner_(std::move(inner)), gate_(std::move(gate)) {}
  // Exchanging gate_ for null gates only the first call; every later call goes straight to the
  // inner decoder. The mutex is released while the inner decoder runs, so the test can take it to
  // read left.
  EngineResult<PieceResult> run(const PieceJob& job, std::span<const float> window) override {
    if (!gate_) return inner_->run(job, window);
    const std::shared_ptr<Gate> gate = std::exchange(gate_, nullptr);
    std::unique_lock lock(gate->mutex);
    gate->entered = true;
    gate->changed.notify_all();
    gate->changed.wait(lock, [&] { return gate->open; });
    lock.unlock();
    auto result = inner_->run(job, window);
    lock.lock();
    gate->left = true;
    gate->changed.notify_all();
    return result;
  }

 private:
  std::unique_ptr<PieceDecoder> inner_;
  std::shared_ptr<Gate> gate_;
};

TEST_F(StreamTableTest, EndingAStreamWhileItsEarlyDecodeRunsHoldsUpNoOtherRequest) {
  const auto gate = std::make_shared<GatedDecoder::Gate>();
  // start() builds the stream decoder through this factory, so each window decoder is wrapped with
  // the same gate.
  streamDecoder_ = [gate](std::shared_ptr<const Transcriber> t) -> EngineResult<std::unique_ptr<PieceDecoder>> {
    auto inner = t->makeWindowDecoder();
    if (!inner.isOk()) return inner.error();
    return std::unique_ptr<PieceDecoder>(std::make_unique<GatedDecoder>(std::move(inner).value(), gate));
  };
  start();
  const std::vector<float> sentence = selfTestSamples();
  const std::vector<float> samples = aMinuteOf(sentence);
  ASSERT_EQ(begin("long"), std::nullopt);
  stream("long", samples, 8000);
  {
    std::unique_lock lock(gate->mutex);
    // Waits until the stream's first early decode is blocked at the gate.
    gate->changed.wait(lock, [&] { return gate->entered; });
  }
  cancel("long");
  // Answered while the cancelled stream's decode still waits at the gate.
  auto [reply, answered] = capture<std::optional<TranscriptResult>, std::optional<ipc::Error>>();
  service_->transcribeWithPcm(pcmData(sentence), std::move(reply));
  // Measures whether the one-shot answer arrives while the gate is still shut.
  const bool inTime = answered.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  {
    std::lock_guard lock(gate->mutex);
    // left still false shows the answer came while the cancelled decode was held.
    EXPECT_FALSE(gate->left);
    // Opened before any assertion, so a failing test never leaves the decode thread blocked for
    // good.
    gate->open = true;
    gate->changed.notify_all();
  }
  ASSERT_TRUE(inTime) << "the transcription waited for the cancelled stream's decode";
  const auto [result, failure] = answered.get();
  ASSERT_TRUE(result.has_value()) << failure->localizedDescription();
  EXPECT_EQ(result->text(), kSentence);
  EXPECT_EQ(progress("long"), kGone);
}

struct BrokenStreamCase {
  std::string name;
  // Model set name passed to start(), together with cap, the sample limit.
  std::string set;
  std::int64_t cap;
  std::function<void(StreamTableTest&)> feed;  // into stream "s"
  std::int64_t total;
  Failure expected;
  // Lines expected at error level; finish-time mismatches such as a wrong total add none.
  std::vector<std::string> errorLog;
};

TEST_F(StreamTableTest, BrokenStreamsReplyWithTheirCodeAndText) {
  const std::vector<float> second(16000, 0.0f);
  std::vector<float> trigger(16000, 0.0f);
  trigger[100] = 7.0f;
  const std::vector<BrokenStreamCase> cases = {
      {"a gap", "tone", 28'816'000, [&](StreamTableTest& t) { t.append("s", 4000, second); }, 20000,
       {8, "stream gap: expected offset 0, got 4000"},
       {"stream append failed: stream gap: expected offset 0, got 4000"}},
      {"a block repeated", "tone", 28'816'000,
       [&](StreamTableTest& t) {
         t.append("s", 0, second);
         t.append("s", 0, second);
       },
       32000, {8, "stream gap: expected offset 16000, got 0"},
       {"stream append failed: stream gap: expected offset 16000, got 0"}},
      {"a wrong total", "tone", 28'816'000, [&](StreamTableTest& t) { t.append("s", 0, second); }, 48000,
       {8, "stream length 16000 != 48000"}, {}},
      {"past the cap", "tone", 16000,
       [&](StreamTableTest& t) {
         t.append("s", 0, second);
         t.append("s", 16000, std::vector<float>(1, 0.0f));
       },
       16001, {8, "stream too long: more than 1 s of audio"},
       {"stream append failed: stream too long: more than 1 s of audio"}},
      {"voice activity fails on a block", "fail-vad", 28'816'000,
       [&](StreamTableTest& t) { t.append("s", 0, trigger); }, 16000, {8, ""}, {""}},
  };
  for (const BrokenStreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // A new fixture and service for each case, with the case's model set and cap.
    start(c.set, c.cap);
    ASSERT_EQ(begin("s"), std::nullopt);
    c.feed(*this);
    const Outcome<TranscriptResult> result = finish("s", c.total);
    ASSERT_TRUE(std::holds_alternative<Failure>(result));
    const Failure& failure = std::get<Failure>(result);
    const std::vector<std::string> errors = logged(LogLevel::error);
    if (c.expected.message.empty()) {
      // The core's text: "stream failed: " and the model's failure, logged once at the append.
      EXPECT_EQ(failure.code, 8);
      EXPECT_TRUE(failure.message.starts_with("stream failed: ")) << failure.message;
      EXPECT_EQ(errors, std::vector<std::string>{"stream append failed: " + failure.message});
    } else {
      EXPECT_EQ(failure, c.expected);
      EXPECT_EQ(errors, c.errorLog);
    }
    std::filesystem::remove_all(models_);
  }
}

TEST_F(StreamTableTest, AFailedFinalRecognitionRepliesCode4) {
  start("fail-features");
  // In the fail-features set the final recognition fails, reported with code 4. Nothing is logged
  // at error level, unlike a failed append.
  std::vector<float> samples = selfTestSamples();
  samples[samples.size() / 2] = 7.0f;
  ASSERT_EQ(begin("s"), std::nullopt);
  stream("s", samples, 8000);
  const Outcome<TranscriptResult> result = finish("s", static_cast<std::int64_t>(samples.size()));
  ASSERT_TRUE(std::holds_alternative<Failure>(result));
  EXPECT_EQ(std::get<Failure>(result).code, 4);
  EXPECT_TRUE(std::get<Failure>(result).message.starts_with("Transcription failed: "));
  EXPECT_TRUE(logged(LogLevel::error).empty());
}

TEST_F(StreamTableTest, UnknownAndClosedStreamsChangeNothingAndLogNothing) {
  start();
  const std::vector<float> block(8000, 0.0f);
  ASSERT_EQ(begin("kept"), std::nullopt);
  append("never-opened", 0, block);
  cancel("never-opened");
  ASSERT_EQ(begin("cancelled"), std::nullopt);
  cancel("cancelled");
  append("cancelled", 0, block);
  // Six bytes is not a whole number of 4-byte floats, so the append is dropped. The next append at
  // offset 0 is still accepted.
  append("kept", 0, Data::copying(std::vector<std::byte>(6)));  // not whole samples: ignored
  append("kept", 0, block);
  sync();
  EXPECT_EQ(progressOf({"never-opened", "cancelled", "kept"}),
            (std::vector<Outcome<std::string>>{kGone, kGone, kOpenNothingDecoded}));
  EXPECT_EQ(finish("cancelled", 0), (Outcome<TranscriptResult>(Failure{7, kUnknown})));
  const Outcome<TranscriptResult> kept = finish("kept", 8000);
  ASSERT_TRUE(std::holds_alternative<TranscriptResult>(kept)) << std::get<Failure>(kept).message;
  // 8000 samples at 16 kHz give 0.5 s.
  EXPECT_DOUBLE_EQ(std::get<TranscriptResult>(kept).audioSeconds(), 0.5);
  EXPECT_TRUE(logged(LogLevel::error).empty());
}

TEST_F(StreamTableTest, OpeningAnOpenIdentifierStartsAFreshStream) {
  start();
  const std::vector<float> samples = selfTestSamples();
  ASSERT_EQ(begin("s"), std::nullopt);
  append("s", 0, std::vector<float>(8000, 0.0f));
  ASSERT_EQ(begin("s"), std::nullopt);
  // Starts again at offset 0 in 16000-sample blocks; a gap error would show if the old 8000
  // samples had stayed.
  stream("s", samples, 16000);  // from offset 0 again: the old samples are gone
  const Outcome<TranscriptResult> result = finish("s", static_cast<std::int64_t>(samples.size()));
  ASSERT_TRUE(std::holds_alternative<TranscriptResult>(result)) << std::get<Failure>(result).message;
  EXPECT_EQ(std::get<TranscriptResult>(result).text(), kSentence);
  EXPECT_TRUE(logged(LogLevel::error).empty());
}

TEST_F(StreamTableTest, ALoadFailureRefusesTheStream) {
  // No model set, so loading fails and begin answers code 1 without opening the stream.
  start(std::nullopt);
  EXPECT_EQ(begin("s"), (std::optional<Failure>(Failure{
                            1, "The speech model is missing from the engine bundle. Reinstall Quorvel (make install)."})));
  EXPECT_EQ(progress("s"), kGone);
}

}  // namespace
}  // namespace quorvel::test
