/*
 * Tests Sounds against a fake library whose fake sounds write every call into a shared Log, so
 * loading and playing order can be compared as strings. Each cue maps to a sound name; its sound
 * is loaded once, and every play stops it, sets the volume to 0.3 and plays it. A load that
 * returns null is skipped and tried again on the next play, and disabling Sounds prevents both
 * loading and playing. The last test reads the real cue WAV files and checks their length, peak
 * and silent end.
 */
#include "app/hud/sounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "app/hud/sound_library.h"
#include "shared/wav_file.h"

namespace quorvel {
namespace {

struct Log {
  std::vector<std::string> calls;
  // Number of load calls per name; a name listed in missing makes load return null.
  std::map<std::string, int> loads;
  std::vector<std::string> missing;
};

struct FakeSound final : Sound {
  FakeSound(Log& log, std::string name) : log_(log), name_(std::move(name)) {}
  void stop() override { log_.calls.push_back(name_ + ".stop"); }
  // The volume is logged by its first three characters, so 0.3 appears as "0.3".
  void setVolume(double linear) override { log_.calls.push_back(name_ + ".volume " + std::to_string(linear).substr(0, 3)); }
  void play() override { log_.calls.push_back(name_ + ".play"); }
  Log& log_;
  std::string name_;
};

struct FakeLibrary final : SoundLibrary {
  explicit FakeLibrary(Log& log) : log_(log) {}
  std::unique_ptr<Sound> load(std::string_view name) override {
    ++log_.loads[std::string(name)];
    for (const auto& missing : log_.missing) {
      if (missing == name) return nullptr;
    }
    return std::make_unique<FakeSound>(log_, std::string(name));
  }
  Log& log_;
};

TEST(Sounds, CueNamesAreTheSoundFiles) {
  EXPECT_EQ(Sounds::rawValue(Sounds::Cue::start), "Tink");
  EXPECT_EQ(Sounds::rawValue(Sounds::Cue::stop), "Pop");
  EXPECT_EQ(Sounds::rawValue(Sounds::Cue::error), "Basso");
}

TEST(Sounds, PlaysEachCueFromOneLoadStoppedFirstAtThreeTenths) {
  Log log;
  Sounds sounds(std::make_unique<FakeLibrary>(log));
  sounds.play(Sounds::Cue::start);
  sounds.play(Sounds::Cue::start);
  sounds.play(Sounds::Cue::error);
  // Two plays of the start cue still cost one load, so the loaded sound is kept.
  EXPECT_EQ(log.loads, (std::map<std::string, int>{{"Basso", 1}, {"Tink", 1}}));
  EXPECT_EQ(log.calls, (std::vector<std::string>{"Tink.stop", "Tink.volume 0.3", "Tink.play", "Tink.stop",
                                                 "Tink.volume 0.3", "Tink.play", "Basso.stop", "Basso.volume 0.3",
                                                 "Basso.play"}));
}

TEST(Sounds, DisabledPlaysAndLoadsNothing) {
  Log log;
  Sounds sounds(std::make_unique<FakeLibrary>(log));
  // Disabled before any play, so not even a load happens.
  sounds.setEnabled(false);
  sounds.play(Sounds::Cue::stop);
  EXPECT_TRUE(log.calls.empty());
  EXPECT_TRUE(log.loads.empty());
}

TEST(Sounds, AMissingSoundIsSkippedAndTriedAgainNextTime) {
  Log log;
  log.missing = {"Pop"};
  Sounds sounds(std::make_unique<FakeLibrary>(log));
  sounds.play(Sounds::Cue::stop);
  sounds.play(Sounds::Cue::stop);
  EXPECT_TRUE(log.calls.empty());
  // Both plays tried to load, so a null result is not cached.
  EXPECT_EQ(log.loads["Pop"], 2);
  log.missing.clear();
  sounds.play(Sounds::Cue::stop);
  EXPECT_EQ(log.calls.back(), "Pop.play");
}

TEST(CueFiles, AreShortSoftAndEndInSilence) {
  for (const char* name : {"Tink", "Pop", "Basso"}) {
    SCOPED_TRACE(name);
    auto samples = WAVFile::readSamples(std::filesystem::path(QUORVEL_TEST_CUES_DIR) / (std::string(name) + ".wav"));
    ASSERT_TRUE(samples.isOk()) << samples.status().message();
    const auto& s = samples.value();
    // Between a twentieth of a second and one second of samples at WAVFile::sampleRate.
    EXPECT_GT(s.size(), WAVFile::sampleRate / 20);
    EXPECT_LT(s.size(), WAVFile::sampleRate);
    float peak = 0;
    for (const float v : s) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.5f);
    EXPECT_LT(peak, 0.75f);
    // The last sample is below 1e-3 in magnitude, so the cue ends in silence.
    EXPECT_LT(std::abs(s.back()), 1e-3f);
  }
}

}  // namespace
}  // namespace quorvel
