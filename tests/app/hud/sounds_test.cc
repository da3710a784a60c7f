#include "app/hud/sounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/hud/pulse_sound_library.h"
#include "app/hud/sound_library.h"
#include "shared/wav_file.h"
#include "support/await.h"
#include "support/pulse/pulse_daemon.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

struct Log {
  std::vector<std::string> calls;
  std::map<std::string, int> loads;
  std::vector<std::string> missing;
};

struct FakeSound final : Sound {
  FakeSound(Log& log, std::string name) : log_(log), name_(std::move(name)) {}
  void stop() override { log_.calls.push_back(name_ + ".stop"); }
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
  EXPECT_EQ(log.loads, (std::map<std::string, int>{{"Basso", 1}, {"Tink", 1}}));
  EXPECT_EQ(log.calls, (std::vector<std::string>{"Tink.stop", "Tink.volume 0.3", "Tink.play", "Tink.stop",
                                                 "Tink.volume 0.3", "Tink.play", "Basso.stop", "Basso.volume 0.3",
                                                 "Basso.play"}));
}

TEST(Sounds, DisabledPlaysAndLoadsNothing) {
  Log log;
  Sounds sounds(std::make_unique<FakeLibrary>(log));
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
    EXPECT_GT(s.size(), WAVFile::sampleRate / 20);
    EXPECT_LT(s.size(), WAVFile::sampleRate);
    float peak = 0;
    for (const float v : s) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.5f);
    EXPECT_LT(peak, 0.75f);
    EXPECT_LT(std::abs(s.back()), 1e-3f);
  }
}

TEST(PulseSoundLibrary, WithoutASoundServerCuesAreSilentNotErrors) {
  test::TempDir home;
  // A server address where nothing listens: the test never reaches the user's own server.
  setenv("PULSE_SERVER", ("unix:" + (home.path() / "no-server").string()).c_str(), 1);
  Sounds sounds(std::make_unique<PulseSoundLibrary>(QUORVEL_TEST_CUES_DIR));
  sounds.play(Sounds::Cue::start);
  sounds.play(Sounds::Cue::start);
  sounds.play(Sounds::Cue::error);
  unsetenv("PULSE_SERVER");
}

// Whether the daemon has a playback stream of the cue, checked until it has or the hang guard
// ends. Each pactl call takes a round trip, which paces the checks.
bool gainsStream(const test::PulseDaemon& daemon, const std::string& cue) {
  const auto deadline = std::chrono::steady_clock::now() + test::kHangGuard;
  while (std::chrono::steady_clock::now() < deadline) {
    if (daemon.pactl({"list", "sink-inputs"}).find("media.name = \"" + cue + "\"") != std::string::npos) return true;
  }
  return false;
}

// A cue played while the connection is still being made is heard, at launch and after the
// sound server restarted.
TEST(PulseSoundLibrary, TheFirstCueAndTheFirstAfterARestartAreHeard) {
  auto daemon = std::make_unique<test::PulseDaemon>();
  setenv("PULSE_SERVER", daemon->server().c_str(), 1);
  Sounds sounds(std::make_unique<PulseSoundLibrary>(QUORVEL_TEST_CUES_DIR));
  sounds.play(Sounds::Cue::start);
  EXPECT_TRUE(gainsStream(*daemon, "Tink"));

  daemon->kill();
  daemon = std::make_unique<test::PulseDaemon>();
  setenv("PULSE_SERVER", daemon->server().c_str(), 1);
  sounds.play(Sounds::Cue::start);
  EXPECT_TRUE(gainsStream(*daemon, "Tink"));
  unsetenv("PULSE_SERVER");
}

TEST(PulseSoundLibrary, LoadsOnlyPlainNamesFromItsFolder) {
  PulseSoundLibrary library(QUORVEL_TEST_CUES_DIR);
  EXPECT_FALSE(library.load("../Tink"));
  EXPECT_FALSE(library.load("Nonexistent"));
  EXPECT_FALSE(library.load(""));
  EXPECT_FALSE(PulseSoundLibrary({}).load("Tink"));
}

}  // namespace
}  // namespace quorvel
