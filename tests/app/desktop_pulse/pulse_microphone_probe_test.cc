#include "app/desktop/pulse_microphone_probe.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>

#include "platform/audio/pulse_connection.h"
#include "support/await.h"
#include "support/pulse/pulse_daemon.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

TEST(PulseMicrophoneProbe, KnowsAndAsksTheSameAnswer) {
  const test::PulseDaemon daemon;
  const test::TempDir dir;
  struct Case {
    const char* name;
    std::string server;
    Permissions::Microphone expected;
  };
  const Case cases[] = {
      {"a server with a default source", daemon.server(), Permissions::Microphone::authorized},
      // Where nothing listens: the test never reaches the user's own server.
      {"no server", "unix:" + (dir / "no-server").string(), Permissions::Microphone::unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer runs where the connection posts it: here, on its own loop.
    PulseConnection connection({.server = c.server}, [](std::function<void()> work) { work(); },
                               [](const PulseEvent&) {});
    PulseMicrophoneProbe probe(connection);
    std::promise<Permissions::Microphone> answered;
    auto answer = answered.get_future();
    // Asked while the connection may still be under way: the answer waits for it.
    probe.ask([&answered](Permissions::Microphone value) { answered.set_value(value); });
    EXPECT_EQ(test::await(answer), c.expected);
    EXPECT_EQ(probe.known(), c.expected) << "once the server has answered, what is known agrees";
  }
}

}  // namespace
}  // namespace quorvel
