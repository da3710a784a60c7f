#include "core/stream_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// The ready jobs as planning the whole recording so far gives them: segments over every
// probability, the open last one dropped, chunks, jobs, and all but the last that end at least
// `context` before the end.
std::vector<PieceJob> replannedInFull(const SpeechSegmenter& segmenter, const ChunkPlanner& planner,
                                      std::int64_t context, std::span<const float> probabilities,
                                      std::int64_t sampleCount) {
  auto [segments, lastOpen] = segmenter.segmentsWithOpenFlag(probabilities, sampleCount);
  if (lastOpen) segments.pop_back();
  if (segments.empty()) return {};
  const std::vector<PieceJob> jobs =
      PieceJob::jobs(planner.chunks(segments, sampleCount), sampleCount, context);
  std::vector<PieceJob> ready;
  for (std::size_t i = 0; i + 1 < jobs.size(); ++i) {
    if (jobs[i].range.upperBound <= sampleCount - context) ready.push_back(jobs[i]);
  }
  return ready;
}

// Voice activity of a long dictation: phrases and pauses of random length, with the dips,
// spikes, in-between values and NaNs real probabilities have.
std::vector<float> dictation(std::mt19937& random, std::size_t windows) {
  std::uniform_int_distribution<int> phrase(3, 700), longPhrase(2000, 12000), pause(1, 220), percent(0, 99);
  std::vector<float> p;
  while (p.size() < windows) {
    const int speech = percent(random) < 3 ? longPhrase(random) : phrase(random);
    for (int i = 0; i < speech; ++i) {
      const int r = percent(random);
      p.push_back(r < 4 ? 0.0f : r < 8 ? 0.4f : r < 9 ? std::numeric_limits<float>::quiet_NaN() : 0.9f);
    }
    const int silence = pause(random);
    for (int i = 0; i < silence; ++i) {
      const int r = percent(random);
      p.push_back(r < 3 ? 0.7f : r < 10 ? 0.35f : r < 15 ? 0.45f : 0.05f);
    }
  }
  p.resize(windows);
  return p;
}

// A long recording appended block by block: after every block the plan gives what re-planning
// the whole recording gives, and the jobs it called settled never change.
TEST(StreamPlan, GivesTheReadyJobsOfTheWholeReplan) {
  using S = SpeechSegmenter::Parameters;
  using C = ChunkPlanner::Parameters;
  struct Case {
    const char* name;
    S segmenter;
    C planner;
    std::int64_t context;
    std::int64_t seconds;
    std::int64_t minBlock, maxBlock;  // samples
  };
  const Case cases[] = {
      {"declared defaults, 0.5 s blocks", S{}, C{}, 16000, 1200, 8000, 8000},
      {"short chunks, many cuts", S{}, C{40000, 1600, 20000, 3200}, 16000, 600, 8000, 8000},
      {"no join context", S{}, C{40000, 1600, 20000, 3200}, 0, 300, 8000, 8000},
      {"context longer than a chunk", S{}, C{40000, 1600, 20000, 3200}, 100000, 300, 8000, 8000},
      {"wide speech pad meets in the middle", S{512, 0.5, 0.35, 4000, 1600, 3000}, C{40000, 1600, 20000, 3200},
       16000, 300, 8000, 8000},
      {"no minimum speech or silence", S{512, 0.5, 0.35, 0, 0, 480}, C{40000, 0, 0, 0}, 16000, 300, 8000, 8000},
      {"blocks of any length", S{}, C{40000, 1600, 20000, 3200}, 16000, 300, 1, 20000},
      {"negative new-chunk threshold", S{}, C{40000, 1600, 20000, -1}, 16000, 300, 8000, 8000},
  };
  std::mt19937 random(21);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SpeechSegmenter segmenter{c.segmenter};
    const ChunkPlanner planner{c.planner};
    const std::int64_t total = c.seconds * 16000;
    const std::vector<float> probabilities =
        dictation(random, static_cast<std::size_t>(total / c.segmenter.windowSamples));
    std::uniform_int_distribution<std::int64_t> block(c.minBlock, c.maxBlock);

    StreamPlan plan(segmenter, planner, c.context);
    std::vector<PieceJob> expected;  // the last non-empty list
    std::vector<PieceJob> settled;
    std::size_t everSettled = 0;
    for (std::int64_t at = 0; at < total;) {
      at = std::min(total, at + block(random));
      const auto seen = std::span(probabilities).first(static_cast<std::size_t>(at / c.segmenter.windowSamples));
      if (auto ready = replannedInFull(segmenter, planner, c.context, seen, at); !ready.empty())
        expected = std::move(ready);
      const std::vector<PieceJob>& got = plan.update(seen, at);
      ASSERT_EQ(got, expected) << "at " << at;
      ASSERT_LE(plan.settledCount(), got.size());
      ASSERT_GE(plan.settledCount(), settled.size());
      ASSERT_TRUE(std::equal(settled.begin(), settled.end(), got.begin())) << "at " << at;
      settled.assign(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(plan.settledCount()));
      everSettled = settled.size();
    }
    // Cutting and settling happened, so both paths were compared.
    EXPECT_GE(expected.size(), 3u);
    EXPECT_GE(everSettled, 2u);
  }
}

}  // namespace
}  // namespace quorvel
