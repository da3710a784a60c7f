#include "app/desktop/pulse_microphone_probe.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/audio/pulse_connection.h"
#include "support/pulse/pulse_daemon.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

Permissions::Microphone probeServer(const std::string& server) {
  PulseConnection connection({.server = server}, [](std::function<void()>) {}, [](const PulseEvent&) {});
  return probePulseMicrophone(connection);
}

TEST(PulseMicrophoneProbe, AServerWithADefaultSourceAuthorizesAndNoServerIsUnknown) {
  const test::PulseDaemon daemon;
  EXPECT_EQ(probeServer(daemon.server()), Permissions::Microphone::authorized);
  const test::TempDir dir;
  // Where nothing listens: the test never reaches the user's own server.
  EXPECT_EQ(probeServer("unix:" + (dir / "no-server").string()), Permissions::Microphone::unknown);
}

}  // namespace
}  // namespace quorvel
