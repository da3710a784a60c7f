/*
 * Tests EngineClient's state names, its error values, warm-up, one-shot transcription with its
 * reply deadline and single retry, the stream calls (begin, append, progress, finish and cancel),
 * reply decoding and the exact log output. The tests use the fixture's fake connections, a fake
 * wire that records each sent message, and two clocks advanced by hand: bootClock_ holds reconnect
 * timers and replyClock_ holds reply deadlines. The table-driven suites run one test body over
 * each case and name the case after its name field. Each test starts operations with start or run,
 * answers recorded messages through the SentMessage reply helpers, and settles the executor before
 * checking outcomes, states and timers.
 */
#include "shared/engine_client.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine_client_fixture.h"

namespace quorvel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using State = EngineClient::State;

// Sample i is i / 1000, so every value is distinct and exact comparison of the sent bytes works.
// For example, ramp(3) is {0, 0.001, 0.002}.
std::vector<float> ramp(std::size_t count) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(i) / 1000.0f;
  return samples;
}

// Reads the payload bytes back as floats and drops any trailing bytes too short for a whole float.
// The memcpy is skipped for an empty payload.
std::vector<float> floatsOf(const Data& pcm) {
  std::vector<float> out(pcm.size() / sizeof(float));
  if (!out.empty()) std::memcpy(out.data(), pcm.data(), out.size() * sizeof(float));
  return out;
}

// Every state must survive the trip to its raw name and back. Names are case-sensitive, so "Ready"
// is rejected, and an empty name gives nullopt.
TEST(EngineClientStateTest, RawValuesRoundTrip) {
  for (State state : {State::disconnected, State::warmingUp, State::ready, State::failed}) {
    EXPECT_EQ(EngineClient::stateFromRawValue(EngineClient::rawValue(state)), state);
  }
  EXPECT_EQ(EngineClient::rawValue(State::warmingUp), "warmingUp");
  EXPECT_EQ(EngineClient::stateFromRawValue("Ready"), std::nullopt);
  EXPECT_EQ(EngineClient::stateFromRawValue(""), std::nullopt);
}

// A connection error prefixes its description with "Engine connection failed: ", while an engine
// error keeps its code and its bare message.
TEST(EngineClientErrorTest, DescriptionsAndKinds) {
  auto connection = EngineClientError::connection("no engine proxy");
  EXPECT_TRUE(connection.isConnectionFailure());
  EXPECT_EQ(connection.description(), "Engine connection failed: no engine proxy");
  auto engine = EngineClientError::engine(7, "not connected");
  EXPECT_FALSE(engine.isConnectionFailure());
  EXPECT_EQ(engine.code(), 7);
  EXPECT_EQ(engine.description(), "not connected");
}

// --- Warm-up ---------------------------------------------------------------------------------

struct WarmUpCase {
  std::string name;
  bool warmFirst = false;  // a successful warm-up before the one observed
  bool reachable = true;
  std::optional<ipc::Error> reply = {};  // what the engine answers, when reachable
  std::vector<State> states = {};
  std::optional<EngineClientError> error = {};
  // Connection errors appear here with their prefix, engine errors without one.
  std::optional<std::string> lastError = {};
  std::int64_t reconnects = 0;
  std::size_t messages = 0;  // warm-ups sent in all
  // The one boot-clock timer expected afterwards; none means no timer may be pending.
  std::optional<std::chrono::nanoseconds> reconnectDelay = {};
};

class EngineClientWarmUpTest : public EngineClientTest,
                               public ::testing::WithParamInterface<WarmUpCase> {};

// The observed warm-up is answered by hand only when the engine is reachable and the client is not
// already warm. In the cached case, messages stays at the one warm-up from readyClient and no
// state is reported. The unreachable case must finish without any reply.
TEST_P(EngineClientWarmUpTest, ReportsStatesErrorsAndDrops) {
  const WarmUpCase& c = GetParam();
  auto client = c.warmFirst ? readyClient() : makeClient();
  connections_->reachable = c.reachable;
  // Cleared so that the observed warm-up waits for the reply given below rather than being
  // answered automatically.
  wire().answerWarmUps.reset();

  auto warm = start(client->warmUp());
  if (c.reachable && !c.warmFirst) {
    if (c.reply) {
      wire().last("warmUp").warmUpReply(std::nullopt, c.reply);
    } else {
      wire().last("warmUp").warmUpReply(sampleInfo(), std::nullopt);
    }
    settle();
  }

  ASSERT_TRUE(warm->done());
  if (c.error) {
    ASSERT_FALSE(warm->outcome->isOk());
    EXPECT_EQ(warm->outcome->error(), *c.error);
  } else {
    ASSERT_TRUE(warm->outcome->isOk());
    EXPECT_EQ(warm->outcome->value(), sampleInfo());
  }
  EXPECT_EQ(states_, c.states);
  EXPECT_EQ(client->lastError(), c.lastError);
  EXPECT_EQ(client->reconnects(), c.reconnects);
  EXPECT_EQ(wire().messages.size(), c.messages);
  // soleDelay gives nullopt when no timer waits, and the count check rules out any extra timer.
  EXPECT_EQ(soleDelay(*bootClock_), c.reconnectDelay);
  EXPECT_EQ(bootClock_->pendingCount(), c.reconnectDelay ? 1u : 0u);
}

// In the unreachable case the client passes through warmingUp, disconnected and failed, counts one
// reconnect, and still leaves a 1 s reconnect timer pending while failed.
INSTANTIATE_TEST_SUITE_P(
    Table, EngineClientWarmUpTest,
    ::testing::Values(
        WarmUpCase{.name = "answered",
                   .warmFirst = false,
                   .reachable = true,
                   .states = {State::warmingUp, State::ready},
                   .reconnects = 0,
                   .messages = 1},
        WarmUpCase{.name = "cached",
                   .warmFirst = true,
                   .reachable = true,
                   .states = {},
                   .reconnects = 0,
                   .messages = 1},
        WarmUpCase{.name = "engineError",
                   .warmFirst = false,
                   .reachable = true,
                   .reply = engineError(3, "The speech model could not be loaded: no vocab"),
                   .states = {State::warmingUp, State::failed},
                   .error = EngineClientError::engine(3, "The speech model could not be loaded: no vocab"),
                   .lastError = "The speech model could not be loaded: no vocab",
                   .reconnects = 0,
                   .messages = 1},
        WarmUpCase{.name = "unreachable",
                   .warmFirst = false,
                   .reachable = false,
                   .states = {State::warmingUp, State::disconnected, State::failed},
                   .error = EngineClientError::connection(invalidatedText()),
                   .lastError = "Engine connection failed: " + invalidatedText(),
                   .reconnects = 1,
                   .messages = 1,
                   .reconnectDelay = 1s}),
    [](const auto& info) { return info.param.name; });

using EngineClientWarmUpOrderTest = EngineClientTest;

// The handler receives nullopt with warmingUp, the info with ready, and nullopt again after the
// drop. The drop counts as a reconnect even with autoReconnect off.
TEST_F(EngineClientWarmUpOrderTest, HandlerGetsNewInfoOnReadyAndNoneAfterDrop) {
  auto client = makeClient(/*autoReconnect=*/false);
  wire().answerWarmUps = sampleInfo();
  auto warm = start(client->warmUp());
  connections_->latest().interrupt();
  settle();
  EXPECT_EQ(states_, (std::vector{State::warmingUp, State::ready, State::disconnected}));
  EXPECT_EQ(handlerInfos_, (std::vector<std::optional<EngineInfo>>{std::nullopt, sampleInfo(), std::nullopt}));
  EXPECT_EQ(client->info(), std::nullopt);
  EXPECT_EQ(client->reconnects(), 1);
  EXPECT_EQ(bootClock_->pendingCount(), 0u);  // reconnects are off
}

// Both warm-ups send a message. Answered in reverse order, both succeed, yet ready is reported
// only once.
TEST_F(EngineClientWarmUpOrderTest, TwoWarmUpsInFlightBothSendAndReportReadyOnce) {
  auto client = makeClient();
  auto first = start(client->warmUp());
  auto second = start(client->warmUp());
  ASSERT_EQ(selectors(), (std::vector<std::string>{"warmUp", "warmUp"}));
  wire().messages[1].warmUpReply(sampleInfo(), std::nullopt);
  wire().messages[0].warmUpReply(sampleInfo(), std::nullopt);
  settle();
  EXPECT_TRUE(first->outcome->isOk());
  EXPECT_TRUE(second->outcome->isOk());
  EXPECT_EQ(states_, (std::vector{State::warmingUp, State::ready}));
}

// Once the caller's last shared_ptr is reset, the weak pointer staying live shows that the
// operation itself holds the client until it ends.
TEST_F(EngineClientWarmUpOrderTest, OperationKeepsTheClientUntilItEnds) {
  auto client = makeClient();
  auto operation = client->warmUp();
  std::weak_ptr<EngineClient> weak = client;
  client.reset();
  auto warm = start(std::move(operation));
  ASSERT_FALSE(weak.expired());
  wire().last("warmUp").warmUpReply(sampleInfo(), std::nullopt);
  settle();
  EXPECT_TRUE(warm->outcome->isOk());
}

// --- One-shot transcription -------------------------------------------------------------------

using EngineClientTranscribeTest = EngineClientTest;

// 51200 samples give a 31.6 s deadline, against 30 s for no samples. The log names 31 s, dropping
// the fraction. On timeout the first connection is invalidated, a second one warms up, and the
// same bytes are sent once more.
TEST_F(EngineClientTranscribeTest, TimeoutDropsConnectionAndRetriesTheSameBytesOnce) {
  auto client = readyClient();
  const auto samples = ramp(51200);
  auto transcription = start(client->transcribe(samples));
  ASSERT_EQ(selectors(), (std::vector<std::string>{"warmUp", "transcribe"}));
  EXPECT_EQ(soleDelay(*replyClock_), 31600ms);

  // Advancing to 1 ns short of the deadline must not end the operation, so the timeout is neither
  // early nor late.
  advance(*replyClock_, 31600ms - 1ns);
  EXPECT_FALSE(transcription->done());
  advance(*replyClock_, 1ns);

  const std::string timeout = "Engine connection failed: the engine did not answer within 31 s";
  EXPECT_THAT(logLines(),
              ElementsAre("engine ready: load 12 ms, warm-up 35 ms",
                          "engine connection call failed: " + timeout,
                          "transcription failed (" + timeout + "); reconnecting and retrying once",
                          "engine ready: load 12 ms, warm-up 35 ms"));
  EXPECT_EQ(connections_->connections[0]->invalidations, 1);
  EXPECT_EQ(client->reconnects(), 1);
  ASSERT_EQ(selectors(), (std::vector<std::string>{"warmUp", "transcribe", "warmUp", "transcribe"}));
  const SentMessage& firstSend = wire().messages[1];
  const SentMessage& retry = wire().messages[3];
  EXPECT_EQ(firstSend.connection, 1u);
  EXPECT_EQ(retry.connection, 2u);
  EXPECT_EQ(floatsOf(retry.pcm), samples);
  // Equal data pointers show that both sends carry one buffer.
  EXPECT_EQ(retry.pcm.data(), firstSend.pcm.data()) << "both attempts share one copy";
  // That buffer differs from the caller's vector, so the caller's samples are not what goes on the
  // wire.
  EXPECT_NE(static_cast<const void*>(retry.pcm.data()), static_cast<const void*>(samples.data()));

  wire().messages[3].transcriptReply(sampleTranscript("hello"), std::nullopt);
  settle();
  ASSERT_TRUE(transcription->done());
  ASSERT_TRUE(transcription->outcome->isOk());
  EXPECT_EQ(transcription->outcome->value().text(), "hello");
}

// An empty sample list still sends a transcribe message, with a zero-byte payload and the 30 s
// base deadline.
TEST_F(EngineClientTranscribeTest, NoSamplesSendAnEmptyPayloadWithThirtySeconds) {
  auto client = readyClient();
  auto transcription = start(client->transcribe({}));
  EXPECT_EQ(wire().last("transcribe").pcm.size(), 0u);
  EXPECT_EQ(soleDelay(*replyClock_), 30s);
  advance(*replyClock_, 30s);
  EXPECT_THAT(logLines(), ::testing::Contains(
      "transcription failed (Engine connection failed: the engine did not answer within 30 s); "
      "reconnecting and retrying once"));
}

// An engine error in the reply goes straight to the caller. There is no retry, no new connection
// and no invalidation, and the state stays ready.
TEST_F(EngineClientTranscribeTest, EngineErrorIsNotRetried) {
  auto client = readyClient();
  auto transcription = start(client->transcribe(ramp(160)));
  wire().last("transcribe").transcriptReply(std::nullopt, engineError(4, "Transcription failed: boom"));
  settle();
  ASSERT_TRUE(transcription->done());
  EXPECT_EQ(transcription->outcome->error(), EngineClientError::engine(4, "Transcription failed: boom"));
  EXPECT_EQ(selectors(), (std::vector<std::string>{"warmUp", "transcribe"}));
  EXPECT_EQ(connections_->connections.size(), 1u);
  EXPECT_EQ(connections_->latest().invalidations, 0);
  EXPECT_EQ(client->state(), State::ready);
}

// An interruption during the first attempt triggers the retry. A transport error on the retry
// reaches the caller as a connection error, so there are exactly two transcribe sends.
TEST_F(EngineClientTranscribeTest, SecondConnectionErrorReachesTheCaller) {
  auto client = readyClient();
  auto transcription = start(client->transcribe(ramp(160)));
  connections_->latest().interrupt();
  settle();
  ASSERT_EQ(selectors(), (std::vector<std::string>{"warmUp", "transcribe", "warmUp", "transcribe"}));
  wire().last("transcribe").onError("The reply from the service was invalid.");
  settle();
  ASSERT_TRUE(transcription->done());
  EXPECT_EQ(transcription->outcome->error(),
            EngineClientError::connection("The reply from the service was invalid."));
  const auto sent = selectors();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "transcribe"), 2);
}

// When the warm-up between the attempts fails with an engine error, that error becomes the result.
// No second transcribe is sent and the client is left failed.
TEST_F(EngineClientTranscribeTest, FailingWarmUpBetweenAttemptsReachesTheCallerWithoutSecondSend) {
  auto client = readyClient();
  auto transcription = start(client->transcribe(ramp(160)));
  wire().answerWarmUps.reset();
  connections_->latest().interrupt();
  settle();
  ASSERT_EQ(selectors(), (std::vector<std::string>{"warmUp", "transcribe", "warmUp"}));
  wire().last("warmUp").warmUpReply(std::nullopt, engineError(3, "The speech model could not be loaded: gone"));
  settle();
  ASSERT_TRUE(transcription->done());
  EXPECT_EQ(transcription->outcome->error(),
            EngineClientError::engine(3, "The speech model could not be loaded: gone"));
  EXPECT_EQ(selectors(), (std::vector<std::string>{"warmUp", "transcribe", "warmUp"}));
  EXPECT_EQ(client->state(), State::failed);
}

// When the engine is unreachable from the start, the first warm-up fails as a connection failure,
// which takes the retry path: a second connection and a second warm-up. That fails the same way,
// the caller gets the connection error, and no transcribe is ever sent.
TEST_F(EngineClientTranscribeTest, FailingFirstWarmUpIsRetriedAsAConnectionFailure) {
  auto client = makeClient();
  connections_->reachable = false;
  auto transcription = start(client->transcribe(ramp(160)));
  ASSERT_TRUE(transcription->done());
  EXPECT_EQ(transcription->outcome->error(), EngineClientError::connection(invalidatedText()));
  EXPECT_EQ(selectors(), (std::vector<std::string>{"warmUp", "warmUp"}));
  EXPECT_EQ(connections_->connections.size(), 2u);
}

// --- Streams ------------------------------------------------------------------------------------

using EngineClientStreamTest = EngineClientTest;

// On a fresh client, beginStream warms up first and then sends beginStream with a 30 s deadline.
// An empty reply counts as success.
TEST_F(EngineClientStreamTest, BeginStreamWarmsUpThenWaitsThirtySeconds) {
  auto client = makeClient();
  wire().answerWarmUps = sampleInfo();
  auto begin = start(client->beginStream("s1"));
  ASSERT_EQ(selectors(), (std::vector<std::string>{"warmUp", "beginStream"}));
  EXPECT_EQ(wire().last("beginStream").id, "s1");
  EXPECT_EQ(soleDelay(*replyClock_), 30s);
  wire().last("beginStream").beginReply(std::nullopt);
  settle();
  ASSERT_TRUE(begin->done());
  EXPECT_TRUE(begin->outcome->isOk());
}

// A failed warm-up ends beginStream with the warm-up's engine error before beginStream is ever
// sent.
TEST_F(EngineClientStreamTest, BeginStreamStopsAtAFailedWarmUp) {
  auto client = makeClient();
  auto begin = start(client->beginStream("s1"));
  wire().last("warmUp").warmUpReply(std::nullopt, engineError(1, "models missing"));
  settle();
  EXPECT_EQ(begin->outcome->error(), EngineClientError::engine(1, "models missing"));
  EXPECT_EQ(selectors(), (std::vector<std::string>{"warmUp"}));
}

// A refusal in the beginStream reply is an engine error and keeps the connection.
TEST_F(EngineClientStreamTest, BeginStreamRefusalIsAnEngineError) {
  auto client = readyClient();
  auto begin = start(client->beginStream("s1"));
  wire().last("beginStream").beginReply(engineError(8, "stream cancelled"));
  settle();
  EXPECT_EQ(begin->outcome->error(), EngineClientError::engine(8, "stream cancelled"));
  EXPECT_EQ(connections_->latest().invalidations, 0);
}

// After a drop with autoReconnect off, finishStream opens connection 2 and sends without warming
// up. Its deadline is the given 31.5 s limit. Because no warm-up ran, the state stays disconnected
// even after an engine reply.
TEST_F(EngineClientStreamTest, FinishStreamAfterADropOpensANewConnectionWithoutWarmUp) {
  auto client = readyClient(/*autoReconnect=*/false);
  connections_->latest().interrupt();
  settle();
  auto finish = start(client->finishStream("s1", 48000, 31.5));
  ASSERT_EQ(selectors(), (std::vector<std::string>{"warmUp", "finishStream"}));
  const SentMessage& sent = wire().last("finishStream");
  EXPECT_EQ(sent.connection, 2u);
  EXPECT_EQ(sent.id, "s1");
  EXPECT_EQ(sent.totalSamples, 48000);
  EXPECT_EQ(soleDelay(*replyClock_), 31500ms);
  wire().last("finishStream").transcriptReply(std::nullopt, engineError(7, "unknown stream"));
  settle();
  EXPECT_EQ(finish->outcome->error(), EngineClientError::engine(7, "unknown stream"));
  EXPECT_EQ(client->state(), State::disconnected);
}

// The 30.99 s limit is used as the deadline, but the message names whole seconds only, so it reads
// 30 s. The timeout drops the connection, leaving the client disconnected.
TEST_F(EngineClientStreamTest, FinishStreamTimeoutNamesTheWholeSeconds) {
  auto client = readyClient();
  auto finish = start(client->finishStream("s1", 16000, 30.99));
  advance(*replyClock_, 30990ms);
  EXPECT_EQ(finish->outcome->error(),
            EngineClientError::connection("the engine did not answer within 30 s"));
  EXPECT_EQ(client->state(), State::disconnected);
}

// A limit that is not a number becomes a zero deadline, so a zero advance expires it, and the
// message names 0 s.
TEST_F(EngineClientStreamTest, FinishStreamLimitThatIsNotANumberExpiresAtOnce) {
  auto client = readyClient();
  auto finish = start(client->finishStream("s1", 16000, std::nan("")));
  advance(*replyClock_, 0s);
  EXPECT_EQ(finish->outcome->error(),
            EngineClientError::connection("the engine did not answer within 0 s"));
}

struct ProgressRefusal {
  std::string name;
  // Brings a fresh client into the state named by the case before streamProgress is tried.
  std::function<void(EngineClientTest&, EngineClient&)> arrange;
  State state;
};

class EngineClientProgressTest : public EngineClientTest,
                                 public ::testing::WithParamInterface<ProgressRefusal> {};

// Whenever the client is not ready, streamProgress fails at once with engine code 7 and sends
// nothing.
TEST_P(EngineClientProgressTest, NotReadyFailsAtOnceWithCodeSeven) {
  auto client = makeClient();
  GetParam().arrange(*this, *client);
  settle();
  ASSERT_EQ(client->state(), GetParam().state);
  const auto sentBefore = wire().messages.size();
  auto progress = start(client->streamProgress("s1"));
  ASSERT_TRUE(progress->done());
  EXPECT_EQ(progress->outcome->error(), EngineClientError::engine(7, "not connected"));
  EXPECT_EQ(wire().messages.size(), sentBefore);
}

INSTANTIATE_TEST_SUITE_P(
    States, EngineClientProgressTest,
    ::testing::Values(
        ProgressRefusal{"disconnected", [](EngineClientTest&, EngineClient&) {}, State::disconnected},
        ProgressRefusal{"warmingUp",
                        [](EngineClientTest& t, EngineClient& c) {
                          t.start(c.warmUp());  // never answered
                        },
                        State::warmingUp},
        ProgressRefusal{"failed",
                        [](EngineClientTest& t, EngineClient& c) {
                          t.start(c.warmUp());
                          t.wire().last("warmUp").warmUpReply(std::nullopt, engineError(3, "bad"));
                        },
                        State::failed}),
    [](const auto& info) { return info.param.name; });

// streamProgress waits up to 10 s, and its reply value is the text, returned unchanged.
TEST_F(EngineClientTest, StreamProgressAnswersTheCommittedText) {
  auto client = readyClient();
  auto progress = start(client->streamProgress("s1"));
  EXPECT_EQ(wire().last("streamProgress").id, "s1");
  EXPECT_EQ(soleDelay(*replyClock_), 10s);
  wire().last("streamProgress").progressReply(std::string("hello wor"), std::nullopt);
  settle();
  EXPECT_EQ(progress->outcome->value(), "hello wor");
}

// Appends and progress requests leave from the caller's executor, in the order they were
// awaited, while the client's own executor does not run at all.
TEST_F(EngineClientTest, AppendAndProgressNeedNotTheClientsExecutor) {
  auto client = readyClient();
  asio::io_context caller;
  std::optional<EngineClientResult<std::string>> progress;
  // The coroutine is spawned only on caller, so the client's sends must work from there. caller is
  // restarted before the second poll because poll stops the context once it runs out of work.
  auto dictate = [&]() -> asio::awaitable<void> {
    co_await client->appendStream("s1", 0, ZeroingSamples::copying(ramp(160)));
    progress.emplace(co_await client->streamProgress("s1"));
  };
  asio::co_spawn(caller, dictate, asio::detached);
  caller.poll();
  EXPECT_EQ(selectors(), (std::vector<std::string>{"warmUp", "appendStream", "streamProgress"}));
  wire().last("streamProgress").progressReply(std::string("hello"), std::nullopt);
  caller.restart();
  caller.poll();
  ASSERT_TRUE(progress.has_value());
  EXPECT_EQ(progress->value(), "hello");
}

// A progress timeout is reported as a connection error but drops nothing: the state, the
// connection and the reconnect count are unchanged, no state is reported, and the next request
// still uses connection 1.
TEST_F(EngineClientTest, StreamProgressTimeoutKeepsConnectionAndState) {
  auto client = readyClient();
  auto progress = start(client->streamProgress("s1"));
  advance(*replyClock_, 10s);
  EXPECT_EQ(progress->outcome->error(),
            EngineClientError::connection("the engine did not answer within 10 s"));
  EXPECT_EQ(client->state(), State::ready);
  EXPECT_EQ(connections_->latest().invalidations, 0);
  EXPECT_EQ(client->reconnects(), 0);
  EXPECT_THAT(states_, IsEmpty());
  auto again = start(client->streamProgress("s1"));
  EXPECT_EQ(wire().last("streamProgress").connection, 1u);
}

// --- Appends and cancels --------------------------------------------------------------------------

struct AppendCase {
  std::string name;
  // ready builds the client with readyClient. Otherwise connected leaves an unanswered warm-up
  // running, so the client has a connection but is not ready.
  bool ready;
  bool connected;
  std::size_t samples;
  // Whether exactly one appendStream message is expected.
  bool sent;
};

class EngineClientAppendTest : public EngineClientTest,
                               public ::testing::WithParamInterface<AppendCase> {};

// An append is sent only when the client is ready and the block is non-empty. Otherwise it returns
// without sending anything. A sent append carries the id, offset and samples, and waits for no
// reply.
TEST_P(EngineClientAppendTest, SendsOnlyNonEmptyBlocksWhileReadyAndConnected) {
  const AppendCase& c = GetParam();
  std::shared_ptr<EngineClient> client;
  if (c.ready) {
    client = readyClient();
  } else {
    client = makeClient();
    if (c.connected) start(client->warmUp());  // warming up: connected, not ready
  }
  const auto before = wire().messages.size();
  const auto samples = ramp(c.samples);
  run(client->appendStream("s1", 3200, ZeroingSamples::copying(samples)));
  if (!c.sent) {
    EXPECT_EQ(wire().messages.size(), before);
    return;
  }
  ASSERT_EQ(wire().messages.size(), before + 1);
  const SentMessage& sent = wire().messages.back();
  EXPECT_EQ(sent.selector, "appendStream");
  EXPECT_EQ(sent.id, "s1");
  EXPECT_EQ(sent.offset, 3200);
  EXPECT_EQ(floatsOf(sent.pcm), samples);
  EXPECT_FALSE(sent.waitsForReply());
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, EngineClientAppendTest,
    ::testing::Values(AppendCase{"readyBlock", true, true, 160, true},
                      AppendCase{"emptyBlock", true, true, 0, false},
                      AppendCase{"noConnection", false, false, 160, false},
                      AppendCase{"notReady", false, true, 160, false}),
    [](const auto& info) { return info.param.name; });

// 200 appends are spawned ahead of one cancel on io_, all sharing a single block. After the
// warm-up message, the appends must appear with offsets 0, 160 and so on up to 31840, followed by
// the cancel.
TEST_F(EngineClientTest, AppendsAndCancelsLeaveInTheOrderTheyWereHandedIn) {
  auto client = readyClient();
  auto block = ZeroingSamples::copying(ramp(160));
  for (int i = 0; i < 200; ++i) {
    asio::co_spawn(io_, client->appendStream("s1", i * 160, block), asio::detached);
  }
  asio::co_spawn(io_, client->cancelStream("s1"), asio::detached);
  settle();
  ASSERT_EQ(wire().messages.size(), 1u + 200 + 1);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(wire().messages[1 + i].offset, i * 160);
  EXPECT_EQ(wire().messages.back().selector, "cancelStream");
}

// Without a connection, cancelStream sends nothing. Once a failed warm-up has left a connection in
// place, the cancel is sent even though the client is not ready.
TEST_F(EngineClientTest, CancelIsSentWhileFailedButNotWithoutConnection) {
  auto client = makeClient();
  run(client->cancelStream("s1"));
  EXPECT_THAT(wire().messages, IsEmpty());

  start(client->warmUp());
  wire().last("warmUp").warmUpReply(std::nullopt, engineError(3, "bad"));
  settle();
  ASSERT_EQ(client->state(), State::failed);
  run(client->cancelStream("s1"));
  EXPECT_EQ(wire().last("cancelStream").id, "s1");
}

// With the proxy gone from a live connection, append and cancel send nothing and raise no error,
// and the client stays ready.
TEST_F(EngineClientTest, AppendAndCancelIgnoreAMissingProxy) {
  auto client = readyClient();
  connections_->latest().withoutProxy = true;
  run(client->appendStream("s1", 0, ZeroingSamples::copying(ramp(16))));
  run(client->cancelStream("s1"));
  EXPECT_EQ(selectors(), (std::vector<std::string>{"warmUp"}));
  EXPECT_EQ(client->state(), State::ready);
}

// --- Replies --------------------------------------------------------------------------------------

struct ReplyCase {
  std::string name;
  std::function<void(SentMessage&)> answer;
  std::optional<EngineClientError> error;  // none: the result arrives
  // Whether the reply invalidates the connection and leaves the client disconnected.
  bool drops;
};

class EngineClientReplyTest : public EngineClientTest,
                              public ::testing::WithParamInterface<ReplyCase> {};

// autoReconnect is off, so a drop leaves the client disconnected instead of starting a reconnect.
TEST_P(EngineClientReplyTest, FinishStreamReplyOutcomes) {
  const ReplyCase& c = GetParam();
  auto client = readyClient(/*autoReconnect=*/false);
  auto finish = start(client->finishStream("s1", 16000, 30.5));
  c.answer(wire().last("finishStream"));
  settle();
  ASSERT_TRUE(finish->done());
  if (c.error) {
    EXPECT_EQ(finish->outcome->error(), *c.error);
  } else {
    EXPECT_EQ(finish->outcome->value(), sampleTranscript("done"));
  }
  EXPECT_EQ(connections_->latest().invalidations, c.drops ? 1 : 0);
  EXPECT_EQ(client->state(), c.drops ? State::disconnected : State::ready);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, EngineClientReplyTest,
    ::testing::Values(
        ReplyCase{"value",
                  [](SentMessage& m) { m.transcriptReply(sampleTranscript("done"), std::nullopt); },
                  std::nullopt, false},
        ReplyCase{"errorWinsOverValue",
                  [](SentMessage& m) {
                    // When a reply carries both a value and an error, the error wins.
                    m.transcriptReply(sampleTranscript("done"), engineError(8, "stream cancelled"));
                  },
                  EngineClientError::engine(8, "stream cancelled"), false},
        // A record that did not decode reaches the client as no value.
        ReplyCase{"emptyReply",
                  [](SentMessage& m) { m.transcriptReply(std::nullopt, std::nullopt); },
                  EngineClientError::engine(0, "empty reply"), false},
        // A reply that could not be read at all fails the message in the transport.
        ReplyCase{"unreadableReply",
                  [](SentMessage& m) { m.onError("The reply from the service was invalid."); },
                  EngineClientError::connection("The reply from the service was invalid."), true}),
    [](const auto& info) { return info.param.name; });

TEST_F(EngineClientTest, MissingProxyIsAConnectionFailureAndSendsNothing) {
  auto client = makeClient(/*autoReconnect=*/false);
  // The hook runs on every connect, so each new connection lacks a proxy from the start.
  connections_->onConnect = [factory = connections_.get()] { factory->latest().withoutProxy = true; };
  // The warm-up fails with a "no engine proxy" connection error, sends nothing and invalidates the
  // connection once.
  auto warm = start(client->warmUp());
  ASSERT_TRUE(warm->done());
  EXPECT_EQ(warm->outcome->error(), EngineClientError::connection("no engine proxy"));
  EXPECT_THAT(wire().messages, IsEmpty());
  EXPECT_EQ(client->lastError(), "Engine connection failed: no engine proxy");
  EXPECT_EQ(connections_->latest().invalidations, 1);
}

TEST_F(EngineClientTest, LogLinesAreExact) {
  auto client = readyClient();
  // This affects only new connections. The ready connection still carries the first transcribe,
  // which times out, and then the retry cannot connect.
  connections_->reachable = false;
  auto transcription = start(client->transcribe({}));
  advance(*replyClock_, 30s);
  ASSERT_TRUE(transcription->done());

  const std::string timeout = "Engine connection failed: the engine did not answer within 30 s";
  const std::string unreachable = "Engine connection failed: " + invalidatedText();
  std::vector<std::pair<LogLevel, std::string>> lines;
  for (const auto& r : logRecords()) {
    EXPECT_EQ(r.subsystem, "local.brenik.quorvel");
    EXPECT_EQ(r.category, "engine-client");
    lines.emplace_back(r.level, r.message);
  }
  // The ready line is at info level and every failure line is at error level. After the timeout,
  // the connection's own invalidation report is logged before the failed retry warm-up.
  EXPECT_THAT(lines,
              ElementsAre(std::pair{LogLevel::info, "engine ready: load 12 ms, warm-up 35 ms"},
                          std::pair{LogLevel::error, "engine connection call failed: " + timeout},
                          std::pair{LogLevel::error, "transcription failed (" + timeout +
                                                         "); reconnecting and retrying once"},
                          // The connection's own report came first here.
                          std::pair{LogLevel::error, std::string("engine connection invalidated")},
                          std::pair{LogLevel::error, "engine warm-up failed: " + unreachable}));
}

}  // namespace
}  // namespace quorvel::testing
