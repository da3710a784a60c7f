/*
 * Checks how PieceJob::jobs turns speech chunks into decode jobs. Each job holds the chunk's
 * range, a window extended by context samples toward its neighbours and clipped to the recording,
 * and a keep span whose bounds meet at the middle of each gap. The outer keep bounds stay open.
 */
#include "core/piece_job.h"

#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

constexpr std::int64_t kMin = SampleRange::kOpenLower;
constexpr std::int64_t kMax = SampleRange::kOpenUpper;

TEST(PieceJob, ThreeChunksGetContextTowardsNeighboursAndKeepsMeetInTheGaps) {
  const std::vector<SampleRange> chunks{{0, 100000}, {120000, 200000}, {210000, 300000}};
  // Windows move 16000 samples outward: 100000 + 16000 = 116000, and 120000 - 16000 = 104000. The
  // last window is clipped at 300000. Keep bounds meet at (100000 + 120000) / 2 = 110000 and
  // (200000 + 210000) / 2 = 205000.
  const std::vector<PieceJob> expected{
      {{0, 100000}, {0, 116000}, {kMin, 110000}},
      {{120000, 200000}, {104000, 216000}, {110000, 205000}},
      {{210000, 300000}, {194000, 300000}, {205000, kMax}},
  };
  EXPECT_EQ(PieceJob::jobs(chunks, 300000, 16000), expected);
}

TEST(PieceJob, ContextIsClippedToTheRecording) {
  const std::vector<SampleRange> late{{2000, 20000}, {21000, 28000}};
  // 20000 + 16000 = 36000 is clipped to 30000, and 10000 - 16000 below zero is clipped to 0.
  EXPECT_EQ(PieceJob::jobs(late, 30000, 16000)[0].window, (SampleRange{2000, 30000}));
  const std::vector<SampleRange> early{{2000, 9000}, {10000, 28000}};
  EXPECT_EQ(PieceJob::jobs(early, 30000, 16000)[1].window, (SampleRange{0, 28000}));
  // A context of kMax must clip the same way and not overflow.
  const auto huge = PieceJob::jobs(early, 30000, kMax);
  EXPECT_EQ(huge[0].window, (SampleRange{2000, 30000}));
  EXPECT_EQ(huge[1].window, (SampleRange{0, 28000}));
}

TEST(PieceJob, NoContextOrOneChunkDecodesTheChunkAloneAndKeepsEverything) {
  const std::vector<SampleRange> two{{0, 100}, {200, 300}};
  // Zero and negative context are treated alike: each window is its chunk and keeps everything.
  for (const std::int64_t context : {0, -5}) {
    for (const PieceJob& job : PieceJob::jobs(two, 300, context)) {
      EXPECT_EQ(job.window, job.range);
      EXPECT_EQ(job.keep, (SampleRange{kMin, kMax}));
    }
  }
  const std::vector<SampleRange> one{{100, 200}};
  EXPECT_EQ(PieceJob::jobs(one, 300, 16000),
            (std::vector<PieceJob>{{{100, 200}, {100, 200}, {kMin, kMax}}}));
  EXPECT_TRUE(PieceJob::jobs({}, 300, 16000).empty());
}

TEST(PieceJob, JobsDifferingInAnyBoundAreDifferentKeys) {
  const PieceJob job{{0, 10}, {0, 20}, {kMin, 15}};
  std::unordered_set<PieceJob> set{job};
  EXPECT_TRUE(set.contains(job));
  // Each variant changes a single bound in the range, the window or the keep span.
  for (PieceJob other : {PieceJob{{0, 11}, {0, 20}, {kMin, 15}}, PieceJob{{0, 10}, {0, 21}, {kMin, 15}},
                         PieceJob{{0, 10}, {0, 20}, {kMin, 16}}}) {
    EXPECT_NE(other, job);
    EXPECT_FALSE(set.contains(other));
  }
}

}  // namespace
}  // namespace quorvel
