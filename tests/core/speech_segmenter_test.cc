/*
 * Tests SpeechSegmenter's declared default parameters and a table of threshold cases. Each case
 * turns one probability per window and a sample count into the expected segments and whether the
 * last one is still open. Every case checks that segmentsWithOpenFlag and segments return the same
 * segment list. The windows helper builds the probability lists from short character patterns.
 */
#include "core/speech_segmenter.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// '#' is speech (0.9), '.' silence (0.0), '~' in between (0.4).
std::vector<float> windows(const std::string& pattern) {
  std::vector<float> p;
  // Each character is one window; for example "#.~" gives {0.9, 0.0, 0.4}, and any character other
  // than '#' or '~' counts as silence.
  for (char c : pattern) p.push_back(c == '#' ? 0.9f : c == '~' ? 0.4f : 0.0f);
  return p;
}

TEST(SpeechSegmenter, DeclaredDefaults) {
  const SpeechSegmenter::Parameters p;
  // The braced list fills the six fields in declaration order, so reordering the struct's fields
  // changes what this compares.
  EXPECT_EQ(p, (SpeechSegmenter::Parameters{512, 0.5, 0.35, 4000, 1600, 480}));
}

TEST(SpeechSegmenter, SegmentsByTheThresholdRules) {
  using P = SpeechSegmenter::Parameters;
  struct Case {
    const char* name;
    P parameters;
    std::vector<float> probabilities;
    std::int64_t sampleCount;
    std::vector<SampleRange> segments;
    bool lastOpen;
  };
  // In the NaN case, five windows of 512 with NaN in the middle give one segment {0, 2560}, so the
  // NaN run neither closes the segment nor ends it early.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Worked case "closed segment, padded": speech covers windows 3 to 12 at 512 samples, which is
  // 1536 to 6656, and the pad of 480 widens that to {1056, 7136}. In "600 apart", a 480 pad on
  // each side would overlap, so both sides meet at the midpoint 1300. In "1000 apart", the pads
  // fit and give 1480 and 1520.
  const Case cases[] = {
      {"no probabilities", P{}, {}, 0, {}, false},
      {"never the threshold", P{}, windows("~~~~~~~~~~~~"), 6144, {}, false},
      {"speech throughout", P{}, windows("####################"), 10240, {{0, 10240}}, true},
      {"speech to the end after a short silence", P{}, windows("##########.."), 6144, {{0, 6144}}, true},
      {"closed segment, padded", P{}, windows("...##########......."), 10240, {{1056, 7136}}, false},
      {"as long as minSpeech is dropped", P{500, 0.5, 0.35, 4000, 1600, 0}, windows("########......"), 7000, {},
       false},
      {"one window longer is kept", P{500, 0.5, 0.35, 4000, 1600, 0}, windows("#########......"), 7500, {{0, 4500}},
       false},
      {"silence of exactly minSilence closes", P{400, 0.5, 0.35, 0, 1600, 0}, windows("###.....###...."), 6000,
       {{0, 1200}, {3200, 6000}}, true},
      {"a shorter silence does not", P{400, 0.5, 0.35, 0, 1600, 0}, windows("###....###....."), 6000,
       {{0, 4000}}, false},
      {"threshold itself is speech", P{512, 0.5, 0.35, 0, 1600, 0}, {0.5f, 0, 0, 0, 0, 0}, 3072, {{0, 512}}, false},
      {"just below it is not", P{512, 0.5, 0.35, 0, 1600, 0}, {0.4999f, 0, 0, 0, 0, 0}, 3072, {}, false},
      {"0.35f is silence against 0.35", P{512, 0.5, 0.35, 0, 0, 0}, {0.9f, 0.35f, 0.9f}, 1536, {{0, 512}, {1024, 1536}},
       true},
      {"0.36 is not", P{512, 0.5, 0.35, 0, 0, 0}, {0.9f, 0.36f, 0.9f}, 1536, {{0, 1536}}, true},
      {"NaN changes nothing", P{512, 0.5, 0.35, 0, 1000, 0}, {0.9f, nan, nan, nan, 0.9f, 0.0f, 0.0f, 0.0f}, 4096,
       {{0, 2560}}, false},
      {"600 apart meet in the middle", P{100, 0.5, 0.35, 0, 500, 480}, windows("##########......####"), 2000,
       {{0, 1300}, {1300, 2000}}, true},
      {"1000 apart are padded by 480", P{100, 0.5, 0.35, 0, 500, 480}, windows("##########..........####"), 2400,
       {{0, 1480}, {1520, 2400}}, true},
  };
  // segments() must give the same list as segmentsWithOpenFlag, whatever the open flag says.
  for (const Case& c : cases) {
    const SpeechSegmenter segmenter{c.parameters};
    const auto found = segmenter.segmentsWithOpenFlag(c.probabilities, c.sampleCount);
    EXPECT_EQ(found.segments, c.segments) << c.name;
    EXPECT_EQ(found.lastOpen, c.lastOpen) << c.name;
    EXPECT_EQ(segmenter.segments(c.probabilities, c.sampleCount), c.segments) << c.name;
  }
}

}  // namespace
}  // namespace quorvel
