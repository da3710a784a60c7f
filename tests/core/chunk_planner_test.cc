/*
 * Tests for ChunkPlanner, which turns sample ranges of detected speech into chunks. It drops short
 * lone segments, joins nearby segments up to the length limits, cuts a long segment into equal
 * pieces, and pads chunks only on their outer edges. A table test traces exact boundaries for each
 * rule. A random test checks, on long made-up dictations, that cuts fall only in pauses.
 */
#include "core/chunk_planner.h"

#include <random>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(ChunkPlanner, DeclaredDefaults) {
  const ChunkPlanner::Parameters p;
  // The defaults in declaration order. maxSamples() gives 348800, which is 3200 less than the
  // 352000 limit.
  EXPECT_EQ(p, (ChunkPlanner::Parameters{352000, 1600, 240000, 3200}));
  EXPECT_EQ(p.maxSamples(), 348800);
}

TEST(ChunkPlanner, PlansByTheLengthRules) {
  using P = ChunkPlanner::Parameters;
  struct Case {
    const char* name;
    P parameters;
    std::vector<SampleRange> segments;
    std::int64_t sampleCount;
    std::vector<SampleRange> chunks;
  };
  // With the defaults, each kept chunk reaches 1600 samples past its outer segment edges. For
  // example, the segment 5000..8201 becomes the chunk 3400..9801.
  const Case cases[] = {
      {"nothing", P{}, {}, 100000, {}},
      {"negative threshold plans one empty chunk", P{352000, 1600, 240000, -1}, {}, 100000, {{0, 1600}}},
      {"a lone short segment is dropped", P{}, {{5000, 8200}}, 100000, {}},
      {"one sample longer is kept", P{}, {{5000, 8201}}, 100000, {{3400, 9801}}},
      {"segments within the limits join", P{}, {{10000, 100000}, {120000, 200000}}, 300000, {{8400, 201600}}},
      {"a first short segment joins whatever the length",
       P{},
       {{0, 3200}, {400000, 500000}},
       600000,
       {{0, 250000}, {250000, 501600}}},
      {"a chunk past minSamples closes at the next segment",
       P{},
       {{0, 250000}, {260000, 270000}},
       300000,
       {{0, 251600}, {258400, 271600}}},
      {"a chunk that would pass the limit closes",
       P{},
       {{0, 300000}, {340000, 360000}},
       400000,
       {{0, 301600}, {338400, 361600}}},
      {"one long segment is cut in equal pieces, padded only outside",
       P{},
       {{10000, 970000}},
       1000000,
       {{8400, 330000}, {330000, 650000}, {650000, 971600}}},
      {"the outer padding stays within the audio", P{}, {{0, 960000}}, 960000,
       {{0, 320000}, {320000, 640000}, {640000, 960000}}},
      {"speech throughout a long recording",
       P{},
       {{0, 1000000}},
       1000000,
       {{0, 333333}, {333333, 666666}, {666666, 1000000}}},
      {"padding stops halfway to the neighbour", P{352000, 1600, 1000, 3200}, {{0, 5000}, {6000, 11000}}, 20000,
       {{0, 5500}, {5500, 12600}}},
  };
  // The planner is rebuilt for each case, so no state carries over between them.
  for (const Case& c : cases) {
    const ChunkPlanner planner{c.parameters};
    EXPECT_EQ(planner.chunks(c.segments, c.sampleCount), c.chunks) << c.name;
  }
}

// Phrases of speech with pauses, as the segmenter finds them in a long dictation: every cut
// falls in a pause, and every chunk is ordered, disjoint, within the audio and short enough.
TEST(ChunkPlanner, LongDictationIsCutInItsPauses) {
  // A fixed seed makes all 20 rounds the same on every run.
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int64_t> phrase(32000, 96000), pause(6400, 14400);
  for (int round = 0; round < 20; ++round) {
    std::vector<SampleRange> segments;
    // Phrases start 8000 samples in and keep coming until the position passes 4,800,000. The audio
    // then ends 8000 samples after the last pause.
    std::int64_t at = 8000;
    while (at < 16000 * 300) {
      const std::int64_t length = phrase(random);
      segments.push_back({at, at + length});
      at += length + pause(random);
    }
    const std::int64_t total = at + 8000;
    const ChunkPlanner planner;
    const auto chunks = planner.chunks(segments, total);
    ASSERT_GE(chunks.size(), 10u);
    std::int64_t previousEnd = 0;
    for (const SampleRange& chunk : chunks) {
      // Chunks must not overlap, must not be empty, and must each fit within maxChunkSamples.
      EXPECT_GE(chunk.lowerBound, previousEnd);
      EXPECT_LT(chunk.lowerBound, chunk.upperBound);
      EXPECT_LE(chunk.length(), planner.parameters.maxChunkSamples);
      previousEnd = chunk.upperBound;
      for (const SampleRange& segment : segments) {
        // No phrase is split: each lies wholly inside or wholly outside the chunk.
        const bool inside = segment.lowerBound >= chunk.lowerBound && segment.upperBound <= chunk.upperBound;
        const bool outside = segment.upperBound <= chunk.lowerBound || segment.lowerBound >= chunk.upperBound;
        EXPECT_TRUE(inside || outside) << round;
      }
    }
    // The last chunk must end within the audio, even with padding added.
    EXPECT_LE(previousEnd, total);
  }
}

}  // namespace
}  // namespace quorvel
