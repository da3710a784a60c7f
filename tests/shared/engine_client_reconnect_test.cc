/*
 * Tests the client's automatic reconnection using the fixture's fake connection factory and a
 * boot-time clock that the tests advance by hand. The subclass records the clock reading at each
 * connect through the factory's onConnect hook, so the gaps between connects can be compared with
 * an expected delay schedule. Each test builds a client, drives it with start, settle and clock
 * steps, and then checks the state, the reconnect count, the pending timers and the log lines.
 * recordConnectTimes must run before the client first connects, or the early connects are not
 * recorded.
 */
#include "shared/engine_client.h"

#include <chrono>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine_client_fixture.h"

namespace quorvel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using State = EngineClient::State;
using Delays = std::vector<std::chrono::nanoseconds>;

class EngineClientReconnectTest : public EngineClientTest {
 public:
  // Records when, on the boot-time clock, each connection is made.
  void recordConnectTimes() {
    // Each connect appends one reading. The lambda captures this, so the hook must not outlive the
    // fixture.
    connections_->onConnect = [this] { connectTimes_.push_back(std::chrono::nanoseconds(bootClock_->clock().nowNanoseconds())); };
  }

  // Advances the boot-time clock one second at a time.
  void advanceSeconds(int seconds) {
    // Stepping one second at a time means a timer that fires during one step has its follow-up
    // timer picked up by a later step, instead of the whole span passing in one jump.
    for (int i = 0; i < seconds; ++i) advance(*bootClock_, 1s);
  }

  // Returns one entry fewer than connectTimes_, and an empty list for zero or one connect. For
  // example, connects at 0 s, 1 s and 2 s give {1 s, 1 s}.
  Delays gapsBetweenConnects() const {
    Delays gaps;
    for (std::size_t i = 1; i < connectTimes_.size(); ++i) {
      gaps.push_back(connectTimes_[i] - connectTimes_[i - 1]);
    }
    return gaps;
  }

  std::vector<std::chrono::nanoseconds> connectTimes_;
};

// The expected gaps double from 1 s and stop growing at 60 s. They add up to 184 s, so 185
// one-second steps cover all ten connects. The reconnect count must equal the ten recorded
// connects, and the client ends up failed.
TEST_F(EngineClientReconnectTest, UnreachableServiceIsRetriedAfterGrowingDelays) {
  connections_->reachable = false;
  recordConnectTimes();
  auto client = makeClient();
  start(client->warmUp());
  advanceSeconds(185);
  // The first gap follows the loss of the first connection.
  EXPECT_EQ(gapsBetweenConnects(), (Delays{1s, 1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s}));
  EXPECT_EQ(client->reconnects(), static_cast<std::int64_t>(connectTimes_.size()));
  EXPECT_EQ(client->state(), State::failed);
}

// After two failed attempts the pending delay has grown to 2 s. Once a connection succeeds and
// reaches ready, no timer remains, and a later interruption waits only 1 s, so a success restarts
// the schedule.
TEST_F(EngineClientReconnectTest, SuccessfulAttemptResetsTheDelay) {
  connections_->reachable = false;
  recordConnectTimes();
  auto client = makeClient();
  start(client->warmUp());
  advanceSeconds(2);  // attempts at 1 s and 2 s fail; the next waits 2 s
  EXPECT_EQ(soleDelay(*bootClock_), 2s);

  connections_->reachable = true;
  // With answerWarmUps set, the fake wire answers each warm-up with sampleInfo, so the reconnect
  // reaches ready without a manual reply.
  wire().answerWarmUps = sampleInfo();
  advanceSeconds(2);
  ASSERT_EQ(client->state(), State::ready);
  EXPECT_EQ(bootClock_->pendingCount(), 0u);

  connections_->latest().interrupt();
  settle();
  EXPECT_EQ(client->state(), State::disconnected);
  EXPECT_EQ(soleDelay(*bootClock_), 1s);
}

// An operation that reconnects while the 1 s timer waits leaves that timer pending. When it fires
// on a ready client, it must send nothing, open no connection and leave no timer.
TEST_F(EngineClientReconnectTest, WakeUpWhileReadyDoesNothing) {
  auto client = readyClient();
  connections_->latest().interrupt();
  settle();
  ASSERT_EQ(soleDelay(*bootClock_), 1s);
  start(client->warmUp());  // an operation reconnects first
  ASSERT_EQ(client->state(), State::ready);
  const auto sent = wire().messages.size();
  const auto made = connections_->connections.size();

  advanceSeconds(1);
  EXPECT_EQ(wire().messages.size(), sent);
  EXPECT_EQ(connections_->connections.size(), made);
  EXPECT_EQ(client->state(), State::ready);
  EXPECT_EQ(bootClock_->pendingCount(), 0u);
}

TEST_F(EngineClientReconnectTest, ReconnectAfterAnEngineErrorDoesNotScheduleAnother) {
  auto client = readyClient();
  // Cleared so that the reconnect's warm-up waits for the manual engine-error reply below. That
  // reply leaves the client failed with no further timer.
  wire().answerWarmUps.reset();
  connections_->latest().interrupt();
  settle();
  advanceSeconds(1);
  wire().last("warmUp").warmUpReply(std::nullopt, engineError(3, "bad"));
  settle();
  EXPECT_EQ(client->state(), State::failed);
  EXPECT_EQ(bootClock_->pendingCount(), 0u);
}

// disconnect must cancel the waiting reconnect timer and clear info. Handlers saved from
// connection 2 are fired afterwards to check that a late interruption opens nothing, counts no
// reconnect and logs nothing.
TEST_F(EngineClientReconnectTest, AfterDisconnectNothingRunsAndLateReportsAreIgnored) {
  auto client = readyClient();
  connections_->latest().interrupt();
  settle();
  start(client->warmUp());  // connection 2, while the reconnect still waits
  ASSERT_EQ(client->state(), State::ready);
  ASSERT_EQ(soleDelay(*bootClock_), 1s);
  // Kept so that an interruption report can be delivered after disconnect has run.
  const auto lateReports = connections_->latest().handlers();
  const auto reconnects = client->reconnects();
  const auto logged = logLines().size();

  client->disconnect();
  settle();
  EXPECT_EQ(bootClock_->pendingCount(), 0u);
  EXPECT_EQ(client->state(), State::disconnected);
  EXPECT_EQ(client->info(), std::nullopt);

  advanceSeconds(120);
  lateReports.interrupted();
  settle();
  EXPECT_EQ(connections_->connections.size(), 2u);
  EXPECT_EQ(client->reconnects(), reconnects);
  EXPECT_EQ(logLines().size(), logged);
  EXPECT_EQ(client->state(), State::disconnected);
}

// disconnect invalidates the live connection once, reports disconnected as its only state change
// and does not count as a reconnect. The only log line left is the one from readyClient's warm-up.
TEST_F(EngineClientReconnectTest, DisconnectDropsTheLiveConnectionAndIgnoresItsReports) {
  auto client = readyClient();
  auto connection = connections_->connections.back();
  client->disconnect();
  settle();
  EXPECT_EQ(connection->invalidations, 1);
  EXPECT_EQ(states_, (std::vector{State::disconnected}));
  EXPECT_EQ(client->info(), std::nullopt);
  EXPECT_EQ(client->reconnects(), 0);
  EXPECT_EQ(bootClock_->pendingCount(), 0u);
  EXPECT_THAT(logLines(), ElementsAre("engine ready: load 12 ms, warm-up 35 ms"));
}

// With autoReconnect off, an interruption schedules no timer. The next warm-up opens connection 2
// itself and sends its message on it.
TEST_F(EngineClientReconnectTest, WithoutAutoReconnectTheNextOperationReconnects) {
  auto client = readyClient(/*autoReconnect=*/false);
  connections_->latest().interrupt();
  settle();
  EXPECT_EQ(bootClock_->pendingCount(), 0u);
  auto warm = start(client->warmUp());
  EXPECT_TRUE(warm->outcome->isOk());
  EXPECT_EQ(connections_->connections.size(), 2u);
  EXPECT_EQ(wire().last("warmUp").connection, 2u);
}

}  // namespace
}  // namespace quorvel::testing
