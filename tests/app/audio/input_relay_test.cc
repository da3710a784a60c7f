/*
 * Tests InputRelay, which feeds one SampleBuffer from a live lane and holds what a standby lane
 * hears until handOver names the lane that ended. Each test builds a Relayed fixture, appends
 * blocks to the lanes as an audio thread would, calls handOver, then reads the buffer back. The
 * cases cover when a hand-over happens and how it reports loss, trimming the standby to its newest
 * samples, sample-exact joins of noise wherever the standby's blocks fall, appends racing the
 * hand-over, sound that cannot be aligned, and samples tagged with an earlier generation.
 */
#include "app/audio/input_relay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "app/audio/sample_buffer.h"

namespace quorvel {
namespace {

// Passed as the limit on every append; larger than any amount these tests append, so the cap never
// cuts a case short.
constexpr std::int64_t kRelayLimit = 1'000'000;

// A buffer for capture `generation` behind a relay with a live and a standby lane.
struct Relayed {
  // The buffer takes this generation first, so appends tagged with another one can be told apart,
  // as the last test checks.
  explicit Relayed(std::int64_t generation) {
    buffer.reset(kRelayLimit, generation);
    relay.setLive(live.id());
    relay.setStandby(standby.id());
  }
  // Copies what the buffer hands over into a plain vector, so tests can compare it with == against
  // an expected vector.
  std::vector<float> samples() {
    const ZeroingSampleArray taken = buffer.takeAll();
    return {taken.samples().begin(), taken.samples().end()};
  }

  SampleBuffer buffer{[] { return std::uint64_t{0}; }};
  // Declared after `buffer` and before the lanes on purpose: members initialise in declaration
  // order, and each of these uses the one above it.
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
  // One sample more than the standby may hold: the last case expects the buffer to gain exactly
  // kWaitingSamples from it, so the oldest sample is lost and the hand-over reports lossy.
  const std::size_t tooMany = InputRelay::kWaitingSamples + 1;
  const std::vector<Case> cases = {
      {"the standby heard the rest", true, 3, true, InputRelay::HandOver::whole, 1 + 3},
      {"no standby", false, 0, true, InputRelay::HandOver::none, 1},
      {"a lane that is not live ended", true, 3, false, InputRelay::HandOver::none, 1},
      {"the standby heard nothing yet", true, 0, true, InputRelay::HandOver::lossy, 1},
      {"the standby waited too long", true, tooMany, true, InputRelay::HandOver::lossy,
       1 + InputRelay::kWaitingSamples},
  };
  // Each case starts with one live sample in the buffer, which is why every inBuffer counts 1; the
  // third lane's sample never adds to it.
  for (const Case& c : cases) {
    Relayed r(1);
    const InputRelay::Lane other = r.relay.lane();
    // Id 0 takes the standby away, which is how the no-standby case is made.
    if (!c.standby) r.relay.setStandby(0);
    r.live.append(std::vector<float>{0.1f}, kRelayLimit, 1);
    other.append(std::vector<float>{0.7f}, kRelayLimit, 1);  // neither live nor standby: dropped
    if (c.heard > 0) r.standby.append(std::vector<float>(c.heard, 0.2f), kRelayLimit, 1);
    // In the first case the standby's 3 samples follow the live one, so the buffer ends at 1 + 3
    // with whole; where the result is none, or lossy with nothing heard, only the live sample
    // remains.
    EXPECT_EQ(r.relay.handOver(c.fromLive ? r.live.id() : other.id()), c.expected) << c.name;
    EXPECT_EQ(r.buffer.count(), static_cast<std::int64_t>(c.inBuffer)) << c.name;
  }
}

TEST(InputRelay, TheLiveLanesBlocksLeaveTheStandbyOnlyItsNewestHalfFragment) {
  Relayed r(1);
  // Two more than the overlap the relay keeps, so exactly the two samples marked 0.9 are trimmed
  // once the live block arrives.
  std::vector<float> heard(InputRelay::kOverlapSamples + 2, 0.2f);
  heard.front() = heard[1] = 0.9f;  // the oldest two go
  r.standby.append(heard, kRelayLimit, 1);
  r.live.append(std::vector<float>{0.1f}, kRelayLimit, 1);
  EXPECT_LE(r.relay.waiting(), InputRelay::kKeptSamples);
  r.standby.append(std::vector<float>{0.3f}, kRelayLimit, 1);
  ASSERT_EQ(r.relay.handOver(r.live.id()), InputRelay::HandOver::whole);
  r.standby.append(std::vector<float>{0.4f}, kRelayLimit, 1);
  std::vector<float> expected = {0.1f};
  expected.insert(expected.end(), InputRelay::kOverlapSamples, 0.2f);
  expected.insert(expected.end(), {0.3f, 0.4f});
  // Expected order: the live sample, the kept overlap, the sample heard after the live block, then
  // the one appended once the standby went live.
  EXPECT_EQ(r.samples(), expected) << "the standby is live now";
}

// Sound that matches itself nowhere but where it is: noise, as speech is for this purpose.
std::vector<float> noise(std::size_t count) {
  // A fixed seed gives the same sound on every run, so a failing case repeats exactly.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> level(-0.5f, 0.5f);
  std::vector<float> out(count);
  for (float& x : out) x = level(random);
  return out;
}

TEST(InputRelay, TheHandOverIsExactToTheSampleWhereverTheStandbysBlocksStood) {
  struct Case {
    const char* name;
    std::ptrdiff_t lead;  // samples the standby is ahead of the live stream after each live block
    std::size_t liveHeard;  // samples the live stream delivered before it ended
  };
  const std::vector<Case> cases = {
      {"in step", 0, 4800},
      {"the standby a few samples ahead", 7, 4800},
      {"the standby most of a fragment ahead", 317, 4800},
      {"the standby two fragments ahead", 640, 4800},
      {"the standby a few samples behind", -3, 4800},
      {"the standby a fragment behind", -320, 4800},
      {"the standby nearly three fragments behind", -600, 4800},
      {"the live stream's last block cut short", 0, 4653},
      {"the live stream heard only 40 ms", 100, 640},
  };
  constexpr std::size_t kFragment = 320;
  const std::vector<float> sound = noise(16000);
  for (const Case& c : cases) {
    Relayed r(1);
    // The standby began a while into the sound, as one opened mid-capture does.
    std::size_t standbyAt = c.liveHeard / 4;
    // Feeds the standby from where it stopped up to `upTo`, clamped to the sound; a target not
    // past that point does nothing, so a negative lead only delays it.
    const auto standbyUpTo = [&](std::ptrdiff_t upTo) {
      const std::size_t end = std::min(static_cast<std::size_t>(std::max<std::ptrdiff_t>(upTo, 0)), sound.size());
      if (end <= standbyAt) return;
      r.standby.append(std::span(sound).subspan(standbyAt, end - standbyAt), kRelayLimit, 1);
      standbyAt = end;
    };
    // Live blocks of 320 samples, the last one shorter when liveHeard is not a multiple: 4653
    // gives 14 full blocks and one of 173.
    for (std::size_t at = 0; at < c.liveHeard; at += kFragment) {
      const std::size_t end = std::min(at + kFragment, c.liveHeard);
      r.live.append(std::span(sound).subspan(at, end - at), kRelayLimit, 1);
      // With lead -320, the block ending at 1280 asks for 960, not past 1200, so nothing; the
      // block ending at 1600 asks for 1280 and the standby gets 1200..1280.
      standbyUpTo(static_cast<std::ptrdiff_t>(end) + c.lead);
    }
    standbyUpTo(static_cast<std::ptrdiff_t>(c.liveHeard) + 1000);  // the standby goes on until the GUI hears of the end
    const InputRelay::HandOver taken = r.relay.handOver(r.live.id());
    // Whole and matched both pass; what counts is that the full sound comes out once.
    EXPECT_NE(taken, InputRelay::HandOver::none) << c.name;
    EXPECT_NE(taken, InputRelay::HandOver::lossy) << c.name;
    standbyUpTo(static_cast<std::ptrdiff_t>(sound.size()));  // live now
    const std::vector<float> got = r.samples();
    EXPECT_EQ(got.size(), sound.size()) << c.name << ": samples lost or doubled at the hand-over";
    EXPECT_TRUE(got == sound) << c.name << ": the samples across the hand-over differ from what was heard";
  }
}

TEST(InputRelay, WhatTheStandbyHearsDuringTheHandOverFollowsInOrder) {
  const std::vector<float> sound = noise(48000);
  Relayed r(1);
  // Both lanes hear the same blocks, the standby from sample 1280 on, so the standby overlaps the
  // live stream before it ends.
  for (std::size_t at = 0; at < 4800; at += 320) {
    r.live.append(std::span(sound).subspan(at, 320), kRelayLimit, 1);
    if (at >= 1280) r.standby.append(std::span(sound).subspan(at, 320), kRelayLimit, 1);
  }
  std::atomic<std::size_t> heard = 4800;
  // Appends 7 samples at a time while the main thread hands over; `heard` is atomic because the
  // main thread polls it.
  std::thread audio([&] {
    for (std::size_t at = 4800; at < sound.size(); at += 7) {
      r.standby.append(std::span(sound).subspan(at, std::min<std::size_t>(7, sound.size() - at)), kRelayLimit, 1);
      heard = at;
    }
  });
  while (heard < 6000) std::this_thread::yield();
  // Runs once at least 1200 samples have reached the standby past the live end, so further appends
  // race the hand-over.
  const InputRelay::HandOver taken = r.relay.handOver(r.live.id());
  audio.join();
  // Noise heard by both lanes gives matched here, where silence or a steady tone in the next test
  // gives whole.
  EXPECT_EQ(taken, InputRelay::HandOver::matched);
  EXPECT_TRUE(r.samples() == sound) << "every sample once, in the order heard";
}

TEST(InputRelay, SoundThatCannotTellWhereItWasHeardIsPlacedByTheBlocksOrder) {
  struct Case {
    const char* name;
    // Captureless lambdas convert to this plain function pointer.
    float (*sound)(std::size_t);
  };
  const std::vector<Case> cases = {
      {"silence", [](std::size_t) { return 0.0f; }},
      {"a steady tone", [](std::size_t i) { return 0.5f * std::sin(0.1727f * static_cast<float>(i)); }},
  };
  for (const Case& c : cases) {
    Relayed r(1);
    std::vector<float> heard(4800);
    for (std::size_t i = 0; i < heard.size(); ++i) heard[i] = c.sound(i);
    // The standby hears 1000..3800 before the live block 0..3000 arrives, so 2800 samples wait; of
    // them only the newest kOverlapSamples stay, then the 1000 from 3800 on follow.
    r.standby.append(std::span(heard).subspan(1000, 2800), kRelayLimit, 1);
    r.live.append(std::span(heard).first(3000), kRelayLimit, 1);
    r.standby.append(std::span(heard).subspan(3800), kRelayLimit, 1);
    EXPECT_EQ(r.relay.handOver(r.live.id()), InputRelay::HandOver::whole) << c.name;
    EXPECT_EQ(r.buffer.count(), 3000 + InputRelay::kOverlapSamples + 1000) << c.name
        << ": the standby's newest half fragment before the live block, and all after it";
  }
}

TEST(InputRelay, WaitingSamplesOfAnEarlierCaptureAreDropped) {
  Relayed r(2);
  // Tagged with generation 1 while the buffer holds generation 2, so this waiting sample never
  // reaches the buffer.
  r.standby.append(std::vector<float>{0.9f}, kRelayLimit, 1);
  r.standby.append(std::vector<float>{0.2f}, kRelayLimit, 2);
  // Whole even though the live lane appended nothing.
  ASSERT_EQ(r.relay.handOver(r.live.id()), InputRelay::HandOver::whole);
  EXPECT_EQ(r.samples(), std::vector<float>{0.2f});
}

}  // namespace
}  // namespace quorvel
