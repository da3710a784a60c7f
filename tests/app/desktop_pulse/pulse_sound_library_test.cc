#include "app/desktop/pulse_sound_library.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/hud/sounds.h"
#include "platform/audio/pulse_connection.h"
#include "support/await.h"
#include "support/pulse/pulse_daemon.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

// The cues need none of the connection's events.
std::unique_ptr<PulseConnection> connectTo(const std::string& server) {
  return std::make_unique<PulseConnection>(PulseConnection::Options{.server = server},
                                           [](std::function<void()>) {}, [](const PulseEvent&) {});
}

TEST(PulseSoundLibrary, WithoutASoundServerCuesAreSilentNotErrors) {
  test::TempDir home;
  // A server address where nothing listens: the test never reaches the user's own server.
  const auto connection = connectTo("unix:" + (home.path() / "no-server").string());
  Sounds sounds(std::make_unique<PulseSoundLibrary>(QUORVEL_TEST_CUES_DIR, *connection));
  sounds.play(Sounds::Cue::start);
  sounds.play(Sounds::Cue::start);
  sounds.play(Sounds::Cue::error);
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
  test::PulseDaemon daemon;
  const auto connection = connectTo(daemon.server());
  Sounds sounds(std::make_unique<PulseSoundLibrary>(QUORVEL_TEST_CUES_DIR, *connection));
  sounds.play(Sounds::Cue::start);
  EXPECT_TRUE(gainsStream(daemon, "Tink"));

  daemon.restart();
  sounds.play(Sounds::Cue::start);
  EXPECT_TRUE(gainsStream(daemon, "Tink"));
}

TEST(PulseSoundLibrary, LoadsOnlyPlainNamesFromItsFolder) {
  test::TempDir home;
  const auto connection = connectTo("unix:" + (home.path() / "no-server").string());
  PulseSoundLibrary library(QUORVEL_TEST_CUES_DIR, *connection);
  EXPECT_FALSE(library.load("../Tink"));
  EXPECT_FALSE(library.load("Nonexistent"));
  EXPECT_FALSE(library.load(""));
  EXPECT_TRUE(library.load("Tink"));
  EXPECT_FALSE(PulseSoundLibrary({}, *connection).load("Tink"));
}

}  // namespace
}  // namespace quorvel
