/*
 * Tests SampleBuffer, which appends blocks up to a per-call limit for one generation. It stamps
 * the first block's time from an injected clock, meters each block's RMS into a peak and a
 * decaying level, and hands out samples either by a cursor through takeNew or all at once through
 * takeAll. It also tests CaptureGate and RenderFailures. A two-thread stress test has an audio
 * thread append under gate snapshots while the main thread streams, closes and restarts captures.
 */
#include "app/audio/sample_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "app/audio/capture_gate.h"
#include "app/audio/render_failures.h"

namespace quorvel {
namespace {

class SampleBufferTest : public testing::Test {
 protected:
  // The clock lambda reads now_, which is declared before buffer_. reset(100, 1) gives a capacity
  // of 100 for generation 1, matching the limit and generation most appends below pass.
  SampleBufferTest() : buffer_([this] { return now_; }) { buffer_.reset(100, 1); }

  // A block of `n` samples whose RMS is `rms`.
  static std::vector<float> block(std::size_t n, float rms) { return std::vector<float>(n, rms); }
  std::vector<float> all() {
    // Drains the store through takeAll and copies it out for comparison.
    ZeroingSampleArray taken = buffer_.takeAll();
    return {taken.samples().begin(), taken.samples().end()};
  }

  std::uint64_t now_ = 5'000'000'000;
  SampleBuffer buffer_;
};

TEST_F(SampleBufferTest, EmptyBlockChangesNothing) {
  buffer_.append({}, 100, 1);
  EXPECT_FALSE(buffer_.firstBufferUptime());
  EXPECT_EQ(buffer_.level(), 0);
}

TEST_F(SampleBufferTest, FirstBlockSetsItsTimeEvenAtTheLimit) {
  // At limit 0 nothing is stored, yet the first block still stamps firstBufferUptime. A later
  // block 1000 ticks on leaves that stamp unchanged.
  buffer_.append(block(4, 0.5f), 0, 1);
  EXPECT_EQ(buffer_.firstBufferUptime(), now_);
  EXPECT_EQ(buffer_.count(), 0);
  now_ += 1000;
  buffer_.append(block(4, 0.5f), 10, 1);
  EXPECT_EQ(buffer_.firstBufferUptime(), now_ - 1000);
}

TEST_F(SampleBufferTest, AppendsOnlyUpToTheLimitButMetersTheWholeBlock) {
  // After ten zeros, limit 12 leaves room for two of the five loud samples, yet the peak is the
  // RMS of all five: sqrt(0.55 / 5) ≈ 0.332.
  buffer_.append(block(10, 0.0f), 12, 1);
  std::vector<float> loud = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  buffer_.append(loud, 12, 1);
  EXPECT_EQ(all(), (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.1f, 0.2f}));
  EXPECT_NEAR(buffer_.peak(), std::sqrt((0.01f + 0.04f + 0.09f + 0.16f + 0.25f) / 5), 1e-6);
}

TEST_F(SampleBufferTest, MeterTargetFollowsTheBlockLevel) {
  struct Case {
    float rms;
    float level;
  };
  // The expected levels fit a clamped linear map of -60..0 dBFS onto 0..1. An RMS of 0.1 is -20
  // dBFS and gives 2/3, 1.0 gives 1, and 2.0 is clamped to 1. Both 1e-6 (-120 dBFS) and 1e-7 give
  // 0.
  for (const Case c : {Case{1e-6f, 0}, Case{1e-7f, 0}, Case{1.0f, 1}, Case{2.0f, 1}, Case{0.1f, 2.0f / 3}}) {
    buffer_.reset(100, 1);
    buffer_.append(block(8, c.rms), 100, 1);
    EXPECT_NEAR(buffer_.level(), c.level, 1e-5) << "rms " << c.rms;
  }
}

TEST_F(SampleBufferTest, MeterAttacksAtOnceAndDecaysSmoothly) {
  // A loud block sets the level at once. Each silent block then multiplies it by 0.85, giving 0.85
  // and then 0.85² = 0.7225, and a loud block jumps straight back to 1.
  buffer_.append(block(8, 1.0f), 100, 1);
  buffer_.append(block(8, 0.0f), 100, 1);
  EXPECT_NEAR(buffer_.level(), 0.85f, 1e-6);
  buffer_.append(block(8, 0.0f), 100, 1);
  EXPECT_NEAR(buffer_.level(), 0.7225f, 1e-6);
  buffer_.append(block(8, 1.0f), 100, 1);
  EXPECT_EQ(buffer_.level(), 1.0f);
}

TEST_F(SampleBufferTest, TakeNewHandsOutEachSampleOnce) {
  // takeNew moves a cursor past what it returns, so a second call right after gets nothing.
  buffer_.append(std::vector<float>{1, 2, 3}, 100, 1);
  EXPECT_EQ(buffer_.takeNew()->count(), 3);
  EXPECT_EQ(buffer_.takeNew()->count(), 0);
  buffer_.append(std::vector<float>{4}, 100, 1);
  const auto fresh = buffer_.takeNew();
  ASSERT_EQ(fresh->count(), 1);
  EXPECT_EQ(fresh->samples()[0], 4);
  EXPECT_EQ(all(), (std::vector<float>{1, 2, 3, 4}));  // taking new leaves the store whole
}

TEST_F(SampleBufferTest, DiscardAndTakeAllKeepThePeakButResetCursorAndLevel) {
  // Both discard and takeAll empty the store, zero the level and rewind the cursor, while keeping
  // the peak and the first-block time.
  for (const bool cancel : {true, false}) {
    buffer_.reset(100, 1);
    buffer_.append(block(4, 0.5f), 100, 1);
    (void)buffer_.takeNew();
    if (cancel) {
      buffer_.discard();
    } else {
      EXPECT_EQ(all().size(), 4u);
    }
    EXPECT_EQ(buffer_.level(), 0);
    EXPECT_FLOAT_EQ(buffer_.peak(), 0.5f);
    EXPECT_TRUE(buffer_.firstBufferUptime());
    EXPECT_EQ(buffer_.count(), 0);
    buffer_.append(block(2, 0.5f), 100, 1);
    EXPECT_EQ(buffer_.takeNew()->count(), 2) << "cursor back at 0 after " << (cancel ? "discard" : "takeAll");
  }
}

TEST_F(SampleBufferTest, ReserveGrowsOnlyAndKeepsOrderAndCursor) {
  buffer_.append(std::vector<float>{1, 2}, 100, 1);
  (void)buffer_.takeNew();
  // A reserve below capacity is ignored. Growing to 1000 keeps the stored samples and the cursor,
  // so only sample 3 comes out as new.
  buffer_.reserve(50);
  EXPECT_EQ(buffer_.capacity(), 100);
  buffer_.reserve(1000);
  EXPECT_EQ(buffer_.capacity(), 1000);
  buffer_.append(std::vector<float>{3}, 1000, 1);
  EXPECT_EQ(buffer_.takeNew()->count(), 1);
  EXPECT_EQ(all(), (std::vector<float>{1, 2, 3}));
}

TEST_F(SampleBufferTest, BlocksOfAnEarlierCaptureAreDropped) {
  // A block stamped with generation 1 after a reset to generation 2 is ignored entirely; it does
  // not even set the first-block time.
  buffer_.reset(100, 2);
  buffer_.append(block(4, 0.5f), 100, 1);
  EXPECT_EQ(buffer_.count(), 0);
  EXPECT_FALSE(buffer_.firstBufferUptime());
  buffer_.append(block(4, 0.5f), 100, 2);
  EXPECT_EQ(buffer_.count(), 4);
}

TEST(CaptureGate, LimitOnlyRisesAndCloseKeepsLimitAndGeneration) {
  // nextGeneration previews the number begin will return. raiseLimit ignores lower values, and
  // close keeps both limit and generation. begin sets its limit outright, even a lower one, and
  // reopens the gate.
  CaptureGate gate;
  EXPECT_EQ(gate.nextGeneration(), 1);
  EXPECT_EQ(gate.begin(10), 1);
  gate.raiseLimit(5);
  EXPECT_EQ(gate.snapshot().limit, 10);
  gate.raiseLimit(20);
  gate.close();
  const CaptureGate::Snapshot s = gate.snapshot();
  EXPECT_FALSE(s.open);
  EXPECT_EQ(s.limit, 20);
  EXPECT_EQ(s.generation, 1);
  EXPECT_EQ(gate.begin(7), 2);
  EXPECT_TRUE(gate.snapshot().open);
  EXPECT_EQ(gate.snapshot().limit, 7);
}

TEST(RenderFailures, TakeResetsTheCountAndKeepsTheLastStatus) {
  // take returns the count and the last status, then zeroes only the count.
  RenderFailures failures;
  EXPECT_EQ(failures.take().count, 0);
  failures.record(3);
  failures.record(7);
  const RenderFailures::Taken first = failures.take();
  EXPECT_EQ(first.count, 2);
  EXPECT_EQ(first.last, 7);
  const RenderFailures::Taken second = failures.take();
  EXPECT_EQ(second.count, 0);
  EXPECT_EQ(second.last, 7);
}

// The audio thread appends while the GUI thread streams, restarts and stops: what streaming
// handed out is always a prefix of what the stop returns, and no block of an earlier capture
// lands in a later one.
TEST(SampleBufferStress, StreamedSamplesArePrefixOfTheRecording) {
  // The audio thread fills each block with its snapshot's generation, so any sample that lands in
  // the wrong capture shows up as a wrong value.
  SampleBuffer buffer([] { return std::uint64_t{1}; });
  CaptureGate gate;
  std::atomic<bool> done = false;
  std::thread audio([&] {
    std::vector<float> blockSamples(32);
    while (!done) {
      const CaptureGate::Snapshot s = gate.snapshot();
      // While the gate is closed, the thread spins without appending.
      if (!s.open) continue;
      std::fill(blockSamples.begin(), blockSamples.end(), static_cast<float>(s.generation));
      buffer.append(blockSamples, s.limit, s.generation);
    }
  });
  for (int capture = 0; capture < 200; ++capture) {
    const std::int64_t generation = gate.nextGeneration();
    // The buffer is reset before the gate opens. A block appended from a snapshot taken before the
    // previous close still carries the old generation and is dropped.
    buffer.reset(4000, generation);
    gate.begin(4000);
    std::vector<float> streamed;
    for (int tick = 0; tick < 5; ++tick) {
      const auto fresh = buffer.takeNew();
      streamed.insert(streamed.end(), fresh->samples().begin(), fresh->samples().end());
    }
    gate.close();
    const ZeroingSampleArray all = buffer.takeAll();
    ASSERT_LE(streamed.size(), all.size());
    ASSERT_TRUE(std::equal(streamed.begin(), streamed.end(), all.samples().begin()));
    for (const float x : all.samples()) ASSERT_EQ(x, static_cast<float>(generation));
  }
  done = true;
  audio.join();
}

}  // namespace
}  // namespace quorvel
