/*
 * Tests StreamingSession on an Owner executor that runs the test body on the calling thread. The
 * tests cover offset continuity, the finish-time length check, cancellation, the sample cap, the
 * first move of stored samples, stored voice-activity failures, and early chunk decoding. Sessions
 * come from open() over tone model sets, some rewritten to use 4 s chunks. EarlyDone lets a test
 * wait for a number of early decodes instead of sleeping. WipeRecorder captures the size of every
 * secure wipe. Fake decoders refuse, block or throw to drive the failure paths.
 */
#include "core/streaming_session.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <new>
#include <numeric>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/support/model_sets.h"
#include "core/support/owner.h"
#include "core/support/recognition.h"
#include "core/support/tone_audio.h"
#include "core/transcriber.h"
#include "platform/base/secure_wipe.h"
#include "platform/dispatch/dispatch_group.h"

namespace quorvel {
namespace {

using test::Owner;

// Counts finished early decodes, so a test can wait for them without timing.
class EarlyDone {
 public:
  // The hook may run on a decode thread, so it counts under the mutex and wakes every waiter.
  std::function<void(const PieceJob&)> hook() {
    return [this](const PieceJob&) {
      std::lock_guard lock(mutex_);
      ++done_;
      changed_.notify_all();
    };
  }
  // The predicate wait returns at once if the count is already reached, and it tolerates spurious
  // wakeups.
  void waitFor(std::int64_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t done_ = 0;
};

// Records the sizes of all wipes, from any thread.
class WipeRecorder {
 public:
  // The observer is process-wide. Only one recorder can be live at a time, and the destructor
  // clears the observer so later wipes don't touch a dead object.
  WipeRecorder() {
    setSecureWipeObserverForTesting([this](const void*, std::size_t n) {
      std::lock_guard lock(mutex_);
      sizes_.push_back(n);
    });
  }
  ~WipeRecorder() { setSecureWipeObserverForTesting(nullptr); }
  // Returns a copy taken under the lock, since wipes can still arrive from other threads.
  std::vector<std::size_t> sizes() {
    std::lock_guard lock(mutex_);
    return sizes_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::size_t> sizes_;
};

// `set` with chunks of at most 4 s: long enough streams are planned and decoded early in a few
// seconds.
std::shared_ptr<const Transcriber> withShortChunks(const std::string& set) {
  // The process id in the directory name keeps test processes running in parallel from sharing one
  // copy.
  const auto dir = std::filesystem::path(::testing::TempDir()) / (set + "_short_" + std::to_string(::getpid()));
  test::copyModelSet(set, dir);
  auto config = test::readJson(dir / "model.json");
  // At 16000 samples per second, 64000 samples is the 4 s chunk limit and 48000 is 3 s.
  config["longform"]["maxChunkSamples"] = 64000;
  config["longform"]["minSamples"] = 48000;
  test::writeJson(dir / "model.json", config);
  auto loaded = test::loadTranscriber(dir);
  // The directory is removed right after loading, so the returned transcriber's later use must not
  // depend on any file in it.
  std::filesystem::remove_all(dir);
  return loaded;
}

std::shared_ptr<const Transcriber> shortChunkSet() {
  // A function-local static, so the set is loaded once per process and shared by every test that
  // asks for it.
  static const std::shared_ptr<const Transcriber> set = withShortChunks("tone");
  return set;
}

std::shared_ptr<const Transcriber> toneSet() {
  static const auto set = test::loadTranscriber(test::modelSet("tone"));
  return set;
}

// Opens with the default join context. A failed create is thrown, so a test aborts instead of
// using an empty session.
std::unique_ptr<StreamingSession> open(Owner& owner, std::shared_ptr<const Transcriber> t,
                                       StreamingSession::Options options = {}) {
  auto session = StreamingSession::create(std::move(t), Transcriber::defaultJoinContextSeconds, owner.executor(),
                                          std::move(options));
  if (!session.isOk()) throw std::runtime_error(session.error().description());
  return std::move(session).value();
}

// Maps an optional error to optional text, so expectations can compare against a string literal or
// nullopt.
std::optional<std::string> errorText(const std::optional<StreamError>& e) {
  if (!e) return std::nullopt;
  return e->description();
}

TEST(StreamingSession, OffsetsMustFollowOn) {
  Owner owner;
  owner.run([&] {
    const std::vector<float> block(4000, 0.0f);
    auto session = open(owner, toneSet());
    EXPECT_EQ(session->append(block, 0), std::nullopt);
    // The expected offset stays 4000 because the empty block adds no samples.
    EXPECT_EQ(session->append({}, 4000), std::nullopt);  // an empty block changes nothing
    // The error reports what was expected and what arrived; from here on, the session keeps this
    // first error.
    EXPECT_EQ(errorText(session->append(block, 0)), "stream gap: expected offset 4000, got 0");
    // Stored: every later append and the finish repeat it, whatever they carry.
    EXPECT_EQ(errorText(session->append(block, 4000)), "stream gap: expected offset 4000, got 0");
    EXPECT_EQ(session->finish(4000).description(), "stream gap: expected offset 4000, got 0");
    EXPECT_EQ(session->committedText(), "");

    auto late = open(owner, toneSet());
    // A fresh session expects offset 0, and after the error even a correct offset 0 repeats the
    // stored gap.
    EXPECT_EQ(errorText(late->append(block, 4000)), "stream gap: expected offset 0, got 4000");
    EXPECT_EQ(errorText(late->append(block, 0)), "stream gap: expected offset 0, got 4000");

    auto empty = open(owner, toneSet());
    // The offset is checked even for an empty block.
    EXPECT_EQ(errorText(empty->append({}, 1)), "stream gap: expected offset 0, got 1");
  });
}

TEST(StreamingSession, FinishChecksTheTotalAndEndsTheStream) {
  Owner owner;
  owner.run([&] {
    const test::ToneAudio audio = test::phraseAudio({{0, 1, 2}});
    const auto n = static_cast<std::int64_t>(audio.samples.size());
    auto session = open(owner, toneSet());
    ASSERT_EQ(session->append(audio.samples, 0), std::nullopt);
    // With the wrong total the finish fails with a length mismatch that names the real count n
    // first.
    const auto wrong = session->finish(n + 16000);
    ASSERT_NE(wrong.streamError(), nullptr);
    EXPECT_EQ(wrong.description(), "stream length " + std::to_string(n) + " != " + std::to_string(n + 16000));
    // Not stored: the right total still finishes.
    const auto result = session->finish(n);
    ASSERT_TRUE(result.isOk()) << result.description();
    EXPECT_EQ(result->text, "Встреча перенесена на");
    EXPECT_EQ(result->mode, Transcription::Mode::direct);
    EXPECT_GE(result->totalMs, result->vadMs);
    // A finished stream takes nothing more.
    EXPECT_EQ(errorText(session->append(audio.samples, n)), "stream cancelled");
    EXPECT_EQ(session->finish(n).description(), "stream cancelled");
  });
}

TEST(StreamingSession, CancelEndsTheStream) {
  Owner owner;
  owner.run([&] {
    const std::vector<float> block(32000, 0.0f);
    auto session = open(owner, toneSet());
    ASSERT_EQ(session->append(block, 0), std::nullopt);
    session->cancel();
    EXPECT_EQ(session->committedText(), "");
    // A wrong total is still reported as a length mismatch after cancel, so the length check comes
    // before the cancelled check.
    EXPECT_EQ(session->finish(48000).description(), "stream length 32000 != 48000");
    EXPECT_EQ(session->finish(32000).description(), "stream cancelled");
    EXPECT_EQ(errorText(session->append(block, 32000)), "stream cancelled");
  });
}

TEST(StreamingSession, AudioBeyondTheCapBreaksTheStream) {
  Owner owner;
  owner.run([&] {
    const std::vector<float> block(16000, 0.0f);
    WipeRecorder wipes;
    StreamingSession::Options capped;
    // 48000 samples at 16 kHz is the 3 s named in the error text.
    capped.maxSamples = 48000;
    auto session = open(owner, toneSet(), capped);
    for (std::int64_t offset = 0; offset < 48000; offset += 16000) {
      ASSERT_EQ(session->append(block, offset), std::nullopt) << offset;
    }
    const std::vector<float> one(1, 0.0f);
    // One sample past the cap is enough to break the stream.
    EXPECT_EQ(errorText(session->append(one, 48000)), "stream too long: more than 3 s of audio");
    // 48000 floats of 4 bytes each: all stored samples are wiped as soon as the cap breaks.
    EXPECT_EQ(wipes.sizes().back(), 48000u * 4) << "the samples are wiped at once";
    // The error is stored, so a later offset and the finish repeat it.
    EXPECT_EQ(errorText(session->append(one, 48001)), "stream too long: more than 3 s of audio");
    EXPECT_EQ(session->finish(48000).description(), "stream too long: more than 3 s of audio");
  });
}

TEST(StreamingSession, TheSamplesFirstMoveAfterAMinute) {
  Owner owner;
  owner.run([&] {
    const std::vector<float> block(16000, 0.0f);
    WipeRecorder wipes;
    auto session = open(owner, toneSet());
    // Sixty 1 s blocks add up to exactly 960000 samples, with no wipe expected so far.
    for (std::int64_t offset = 0; offset < 60 * 16000; offset += 16000) {
      ASSERT_EQ(session->append(block, offset), std::nullopt) << offset;
    }
    EXPECT_TRUE(wipes.sizes().empty()) << "moved before a minute";
    // The first sample past the minute triggers one wipe of 960000 × 4 = 3840000 bytes.
    ASSERT_EQ(session->append(std::span(block).first(1), 60 * 16000), std::nullopt);
    EXPECT_EQ(wipes.sizes(), std::vector<std::size_t>{60u * 16000 * 4}) << "one move of the whole minute";
  });
}

TEST(StreamingSession, AVoiceActivityFailureIsStoredAndRepeated) {
  Owner owner;
  owner.run([&] {
    // The "fail-vad" set fails on the input given below.
    auto session = open(owner, test::loadTranscriber(test::modelSet("fail-vad")));
    std::vector<float> block(8000, 0.0f);
    ASSERT_EQ(session->append(block, 0), std::nullopt);
    // A sample of 7.0 in the second block makes this set's voice activity run fail.
    block[100] = 7.0f;
    const auto failed = errorText(session->append(block, 8000));
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->starts_with("stream failed: ONNX Runtime: silero_vad.onnx: ")) << *failed;
    // Even with clean input again, the stored failure is what every later call returns.
    block[100] = 0.0f;
    EXPECT_EQ(errorText(session->append(block, 16000)), failed);
    EXPECT_EQ(session->finish(16000).description(), *failed);
  });
}

// With 4 s chunks, 20 s of phrases are decoded early chunk by chunk.
class EarlyDecoding : public ::testing::Test {
 protected:
  // Seed 7 makes the audio the same on every run, and it is at least 20 s long.
  const test::ToneAudio audio_ = test::randomPhrases(7, 20 * 16000);
  const std::int64_t n_ = static_cast<std::int64_t>(audio_.samples.size());
};

TEST_F(EarlyDecoding, NothingIsEarlyUpToOneChunk) {
  Owner owner;
  owner.run([&] {
    auto session = open(owner, shortChunkSet());
    std::int64_t firstEarly = 0;
    // Appends 0.25 s blocks and stops at the first one after which an early chunk exists.
    for (std::int64_t offset = 0; offset + 4000 <= n_ && firstEarly == 0; offset += 4000) {
      ASSERT_EQ(session->append(std::span(audio_.samples).subspan(offset, 4000), offset), std::nullopt);
      if (session->earlyChunkCount() > 0) firstEarly = offset + 4000;
    }
    // No chunk is decoded early before more than one 4 s chunk (64000 samples) has arrived.
    EXPECT_GT(firstEarly, 64000);
  });
}

TEST_F(EarlyDecoding, FinishReusesEveryEarlyResultAndWipesTheSamples) {
  Owner owner;
  owner.run([&] {
    // The one-shot transcription is the reference the streamed result must match exactly.
    const auto oneShot = shortChunkSet()->transcribe(audio_.samples, Transcriber::defaultJoinContextSeconds);
    ASSERT_TRUE(oneShot.isOk());
    // At least three chunks means that both early decodes and a finish-time decode take place.
    ASSERT_GE(oneShot->chunks.size(), 3u);

    WipeRecorder wipes;
    auto log = std::make_shared<test::DecodeLog>();
    EarlyDone done;
    const auto transcriber = shortChunkSet();
    StreamingSession::Options options;
    // Each decoder logs the thread it runs on, which separates decodes during the finish from
    // worker decodes.
    options.makeDecoder = test::countingDecoders(transcriber, log);
    options.onEarlyDecodeDone = done.hook();
    auto session = open(owner, transcriber, options);
    for (std::int64_t offset = 0; offset < n_; offset += 8000) {
      const auto block = std::span(audio_.samples).subspan(offset, std::min<std::int64_t>(8000, n_ - offset));
      ASSERT_EQ(session->append(block, offset), std::nullopt);
    }
    // Waits for every early decode, so the committed text is complete when it is read.
    done.waitFor(session->earlyChunkCount());
    const std::string committed = session->committedText();
    EXPECT_FALSE(committed.empty());
    EXPECT_TRUE(oneShot->text.starts_with(committed)) << committed;

    const auto finished = session->finish(n_);
    ASSERT_TRUE(finished.isOk()) << finished.description();
    EXPECT_EQ(finished->text, oneShot->text);
    EXPECT_EQ(finished->tokenIds, oneShot->tokenIds);
    EXPECT_EQ(finished->chunks, oneShot->chunks);
    // Every chunk but the last was decoded early and reused.
    EXPECT_EQ(session->earlyChunkCount(), static_cast<std::int64_t>(oneShot->chunks.size()) - 1);
    // Only the last chunk's decode ran on the test thread, during the finish.
    EXPECT_EQ(log->countOnThisThread(), 1) << "only the last chunk is decoded at the finish";
    // The finish ends with one wipe of all stored samples at 4 bytes each.
    EXPECT_EQ(wipes.sizes().back(), audio_.samples.size() * 4);
  });
}

// Fails every job after the first.
class FirstOnlyDecoder final : public PieceDecoder {
 public:
  explicit FirstOnlyDecoder(std::unique_ptr<PieceDecoder> inner) : inner_(std::move(inner)) {}
  EngineResult<PieceResult> run(const PieceJob& job, std::span<const float> window) override {
    // The post-increment lets call 0 through and refuses every later call on this decoder.
    if (calls_++ > 0) return EngineError::onnxRuntime("fake: refused");
    return inner_->run(job, window);
  }

 private:
  std::unique_ptr<PieceDecoder> inner_;
  int calls_ = 0;
};

TEST_F(EarlyDecoding, CommittedTextStopsAtTheFirstMissingResult) {
  Owner owner;
  owner.run([&] {
    const auto transcriber = shortChunkSet();
    EarlyDone done;
    StreamingSession::Options options;
    // Each call wraps a newly made window decoder, and .value() assumes that making it succeeds.
    options.makeDecoder = [&]() -> EngineResult<std::unique_ptr<PieceDecoder>> {
      return std::unique_ptr<PieceDecoder>(
          std::make_unique<FirstOnlyDecoder>(std::move(transcriber->makeWindowDecoder()).value()));
    };
    options.onEarlyDecodeDone = done.hook();
    auto session = open(owner, transcriber, options);
    ASSERT_EQ(session->append(audio_.samples, 0), std::nullopt);
    // At least two early chunks are needed so that one succeeds and the second is refused.
    ASSERT_GE(session->earlyChunkCount(), 2);
    done.waitFor(session->earlyChunkCount());

    const auto oneShot = transcriber->transcribe(audio_.samples, Transcriber::defaultJoinContextSeconds).value();
    // Rebuilds the first chunk's job from the one-shot chunks, to compute the text the session
    // should have committed.
    const auto first = PieceJob::jobs(oneShot.chunks, n_, 16000).front();
    const auto alone = transcriber->run(first, std::span(audio_.samples).subspan(0, first.window.length())).value();
    std::vector<std::int64_t> kept;
    // Keeps only the tokens whose positions fall in the job's keep range, as the committed text
    // does.
    for (std::size_t i = 0; i < alone.piece.tokens.size(); ++i) {
      if (first.keep.contains(alone.piece.positions[i])) kept.push_back(alone.piece.tokens[i]);
    }
    // The committed text is exactly the first chunk's kept tokens, because the refused second
    // chunk stops it.
    EXPECT_EQ(session->committedText(), transcriber->tokenizer().decode(kept));
    // The finish decodes the chunks again, and its decoder refuses after the first.
    EXPECT_EQ(session->finish(n_).description(), "ONNX Runtime: fake: refused");
  });
}

TEST_F(EarlyDecoding, AFailedEarlyDecodeSurfacesAtTheFinish) {
  Owner owner;
  owner.run([&] {
    // The "fail-features" set, with 4 s chunks, fails on the input given below.
    const auto failing = withShortChunks("fail-features");

    std::vector<float> samples = audio_.samples;
    // The bad sample goes 1000 samples after the second word's onset.
    samples[static_cast<std::size_t>(audio_.onsets[1].onset + 1000)] = 7.0f;  // inside the first chunk
    auto log = std::make_shared<test::DecodeLog>();
    StreamingSession::Options options;
    options.makeDecoder = test::countingDecoders(failing, log);
    auto session = open(owner, failing, options);
    ASSERT_EQ(session->append(samples, 0), std::nullopt);  // the early decode's failure is not reported
    const auto finished = session->finish(n_);
    ASSERT_NE(finished.engineError(), nullptr);
    EXPECT_TRUE(finished.description().starts_with("ONNX Runtime: features.onnx: ")) << finished.description();
    // The finish decodes the first chunk again, fails there, and decodes nothing more.
    EXPECT_EQ(log->countOnThisThread(), 1) << "the finish stops at the first chunk, decoded again";
  });
}

TEST_F(EarlyDecoding, DestroyingWithDecodesPendingWipesOnceTheyEnd) {
  Owner owner;
  // The recorder and the group outlive owner.run, so they still observe after the session is
  // destroyed.
  WipeRecorder wipes;
  const auto decodes = std::make_shared<DispatchGroup>();
  owner.run([&] {
    StreamingSession::Options options;
    options.earlyDecodes = decodes;
    auto session = open(owner, shortChunkSet(), options);
    ASSERT_EQ(session->append(audio_.samples, 0), std::nullopt);
    ASSERT_GT(session->earlyChunkCount(), 0);
  });
  // Blocks until every early decode has ended.
  decodes->wait();
  // The decodes read the stored samples, which were wiped once, when the last of them let go.
  const auto sizes = wipes.sizes();
  // Exactly one wipe of the full sample buffer happened, not one per decode.
  EXPECT_EQ(std::count(sizes.begin(), sizes.end(), audio_.samples.size() * 4), 1);
}

// A decoder whose first job waits until the test opens its gate, then fails as when memory runs out.
class GatedThrowingDecoder final : public PieceDecoder {
 public:
  explicit GatedThrowingDecoder(std::shared_future<void> open) : open_(std::move(open)) {}
  EngineResult<PieceResult> run(const PieceJob&, std::span<const float>) override {
    // Lets the test know the decode is running before the gate opens.
    entered_.set_value();
    open_.wait();
    // Throws instead of returning an error, as an allocation failure would.
    throw std::bad_alloc();
  }
  // A promise hands out its future only once, so call this at most once.
  std::future<void> entered() { return entered_.get_future(); }

 private:
  std::promise<void> entered_;
  std::shared_future<void> open_;
};

// The owner's queue goes on while a decode of a session it let go still runs; the decode's
// failure is only that chunk's, and nothing waits for it but the owner's group.
TEST_F(EarlyDecoding, ASessionGoesWithoutWaitingForItsRunningDecode) {
  Owner owner;
  std::promise<void> gate;
  auto decoder = std::make_unique<GatedThrowingDecoder>(gate.get_future().share());
  std::future<void> entered = decoder->entered();
  const auto decodes = std::make_shared<DispatchGroup>();
  EarlyDone done;
  owner.run([&] {
    StreamingSession::Options options;
    // The first call hands the gated decoder over by moving it out of the captured pointer.
    options.makeDecoder = [&decoder]() -> EngineResult<std::unique_ptr<PieceDecoder>> { return std::unique_ptr<PieceDecoder>(std::move(decoder)); };
    options.earlyDecodes = decodes;
    options.onEarlyDecodeDone = done.hook();
    auto session = open(owner, shortChunkSet(), options);
    ASSERT_EQ(session->append(audio_.samples, 0), std::nullopt);
    ASSERT_GT(session->earlyChunkCount(), 1);
    // Returns only once the first decode is blocked inside run, so the session is destroyed while
    // that decode runs.
    entered.wait();
  });  // the session is gone, its first decode still at the gate
  // The owner's queue still runs new work while the abandoned decode is blocked.
  bool ranAfter = false;
  owner.run([&] { ranAfter = true; });
  EXPECT_TRUE(ranAfter);
  // Opening the gate makes the decode throw.
  gate.set_value();
  // The hook still counts the failed decode, and the group then finishes.
  done.waitFor(1);
  decodes->wait();
}

}  // namespace
}  // namespace quorvel
