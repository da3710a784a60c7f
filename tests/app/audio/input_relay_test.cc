#include "app/audio/input_relay.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/audio/sample_buffer.h"

namespace quorvel {
namespace {

constexpr std::int64_t kRelayLimit = 1'000'000;

// A buffer for capture `generation` behind a relay with a live and a standby lane.
struct Relayed {
  explicit Relayed(std::int64_t generation) {
    buffer.reset(kRelayLimit, generation);
    relay.setLive(live.id());
    relay.setStandby(standby.id());
  }
  std::vector<float> samples() {
    const ZeroingSampleArray taken = buffer.takeAll();
    return {taken.samples().begin(), taken.samples().end()};
  }

  SampleBuffer buffer{[] { return std::uint64_t{0}; }};
  InputRelay relay{buffer};
  const InputRelay::Lane live = relay.lane();
  const InputRelay::Lane standby = relay.lane();
};

TEST(InputRelay, TheStandbyTakesOverOnlyFromTheLiveLaneAndSaysWhenSoundWasLost) {
  struct Case {
    const char* name;
    bool standby;            // a standby lane is set
    std::size_t heard;       // samples it hears after the live lane's last block
    bool fromLive;           // the lane that ended is the live one
    InputRelay::HandOver expected;
    std::size_t inBuffer;    // samples in the buffer afterwards
  };
  const std::size_t tooMany = InputRelay::kWaitingSamples + 1;
  const std::vector<Case> cases = {
      {"the standby heard the rest", true, 3, true, InputRelay::HandOver::whole, 1 + 3},
      {"no standby", false, 0, true, InputRelay::HandOver::none, 1},
      {"a lane that is not live ended", true, 3, false, InputRelay::HandOver::none, 1},
      {"the standby heard nothing yet", true, 0, true, InputRelay::HandOver::lossy, 1},
      {"the standby waited too long", true, tooMany, true, InputRelay::HandOver::lossy,
       1 + InputRelay::kWaitingSamples},
  };
  for (const Case& c : cases) {
    Relayed r(1);
    const InputRelay::Lane other = r.relay.lane();
    if (!c.standby) r.relay.setStandby(0);
    r.live.append(std::vector<float>{0.1f}, kRelayLimit, 1);
    other.append(std::vector<float>{0.7f}, kRelayLimit, 1);  // neither live nor standby: dropped
    if (c.heard > 0) r.standby.append(std::vector<float>(c.heard, 0.2f), kRelayLimit, 1);
    EXPECT_EQ(r.relay.handOver(c.fromLive ? r.live.id() : other.id()), c.expected) << c.name;
    EXPECT_EQ(r.buffer.count(), static_cast<std::int64_t>(c.inBuffer)) << c.name;
  }
}

TEST(InputRelay, TheLiveLanesBlocksLeaveTheStandbyOnlyItsNewestHalfFragment) {
  Relayed r(1);
  std::vector<float> heard(InputRelay::kOverlapSamples + 2, 0.2f);
  heard.front() = heard[1] = 0.9f;  // the oldest two go
  r.standby.append(heard, kRelayLimit, 1);
  r.live.append(std::vector<float>{0.1f}, kRelayLimit, 1);
  EXPECT_EQ(r.relay.waiting(), InputRelay::kOverlapSamples);
  r.standby.append(std::vector<float>{0.3f}, kRelayLimit, 1);
  ASSERT_EQ(r.relay.handOver(r.live.id()), InputRelay::HandOver::whole);
  r.standby.append(std::vector<float>{0.4f}, kRelayLimit, 1);
  std::vector<float> expected = {0.1f};
  expected.insert(expected.end(), InputRelay::kOverlapSamples, 0.2f);
  expected.insert(expected.end(), {0.3f, 0.4f});
  EXPECT_EQ(r.samples(), expected) << "the standby is live now";
}

TEST(InputRelay, WaitingSamplesOfAnEarlierCaptureAreDropped) {
  Relayed r(2);
  r.standby.append(std::vector<float>{0.9f}, kRelayLimit, 1);
  r.standby.append(std::vector<float>{0.2f}, kRelayLimit, 2);
  ASSERT_EQ(r.relay.handOver(r.live.id()), InputRelay::HandOver::whole);
  EXPECT_EQ(r.samples(), std::vector<float>{0.2f});
}

}  // namespace
}  // namespace quorvel
