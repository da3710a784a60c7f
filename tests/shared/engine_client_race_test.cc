/*
 * Stress tests where several threads end one operation at once, repeated over many rounds to vary
 * the interleaving. ExecutorThread runs a fixture's io_context on its own thread while racing
 * threads deliver the reply, the transport error and the timer. The ResumeOnce tests check that
 * the first resume wins and that the waiter resumes on the executor; the late-reply tests, one per
 * way the warm-up can end first, check that a reply arriving afterwards changes nothing.
 */
#include "shared/engine_client.h"

#include <algorithm>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine_client_fixture.h"
#include "shared/resume_once.h"

namespace quorvel::testing {
namespace {

using ::testing::AnyOf;
using State = EngineClient::State;

// Runs an io_context on a thread of its own until `finish()`, after which it drains and stops.
class ExecutorThread {
 public:
  // The work guard keeps run() from returning while idle; restart clears the stopped flag an
  // earlier poll may have left.
  explicit ExecutorThread(asio::io_context& io) : io_(io), guard_(io.get_executor()) {
    io_.restart();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~ExecutorThread() { finish(); }
  // Releasing the guard lets run() return once queued work drains; joinable makes a second call
  // from the destructor do nothing.
  void finish() {
    guard_.reset();
    if (thread_.joinable()) thread_.join();
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  asio::io_context& io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::thread thread_;
};

TEST(ResumeOnceTest, FirstOfThreeThreadsWinsAndResumesOnTheExecutor) {
  for (int round = 0; round < 100; ++round) {
    asio::io_context io;
    auto once = ResumeOnce<int>::create();
    std::vector<int> got;
    std::thread::id resumedOn;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          got.push_back(co_await once->wait());
          resumedOn = std::this_thread::get_id();
        },
        asio::detached);
    // Polling first suspends the coroutine in wait before any racer resumes.
    io.poll();  // the wait has started
    ExecutorThread executor(io);
    std::vector<std::thread> racers;
    for (int value : {1, 2, 3}) racers.emplace_back([&once, value] { once->resume(value); });
    for (auto& t : racers) t.join();
    // Read before finish, because a joined thread reports a default id.
    const auto executorId = executor.id();
    executor.finish();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_THAT(got[0], AnyOf(1, 2, 3));
    EXPECT_EQ(resumedOn, executorId);
  }
}

TEST(ResumeOnceTest, CompletionBeforeTheWaitIsKept) {
  asio::io_context io;
  auto once = ResumeOnce<int>::create();
  // A resume before the wait is kept; the second is ignored, so the wait returns 5 at once.
  once->resume(5);
  once->resume(6);
  std::vector<int> got;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { got.push_back(co_await once->wait()); }, asio::detached);
  io.run();
  EXPECT_EQ(got, std::vector<int>{5});
}

using EngineClientRaceTest = EngineClientTest;

// Reply, transport error and 60 s time limit race to end one warm-up; exactly one may complete it,
// and the client's state must match whichever won: ready with no reconnect, or failed with one.
TEST_F(EngineClientRaceTest, ReplyProxyErrorAndTimerFromThreeThreadsEndTheCallOnce) {
  for (int round = 0; round < 50; ++round) {
    auto client = makeClient(/*autoReconnect=*/false);
    auto warm = start(client->warmUp());
    const SentMessage& sent = wire().last("warmUp");
    auto reply = sent.warmUpReply;
    auto onError = sent.onError;
    {
      // Leaving this block destroys the executor thread, which drains all queued work before the
      // checks below.
      ExecutorThread executor(io_);
      std::thread fromReply([&] { reply(sampleInfo(), std::nullopt); });
      std::thread fromTransport([&] { onError(invalidatedText()); });
      std::thread fromTimer([&] { replyClock_->advanceBy(60s); });
      fromReply.join();
      fromTransport.join();
      fromTimer.join();
    }
    ASSERT_EQ(warm->completions, 1);
    if (warm->outcome->isOk()) {
      EXPECT_EQ(client->state(), State::ready);
      EXPECT_EQ(client->reconnects(), 0);
    } else {
      EXPECT_THAT(warm->outcome->error(),
                  AnyOf(EngineClientError::connection(invalidatedText()),
                        EngineClientError::connection("the engine did not answer within 60 s")));
      EXPECT_EQ(client->state(), State::failed);
      EXPECT_EQ(client->reconnects(), 1);
    }
  }
}

TEST_F(EngineClientRaceTest, InterruptionAndPendingErrorTogetherDropTheConnectionOnce) {
  for (int round = 0; round < 50; ++round) {
    auto client = readyClient();
    auto finish = start(client->finishStream("s1", 16000, 30.5));
    auto onError = wire().last("finishStream").onError;
    auto interrupted = connections_->latest().handlers().interrupted;
    // Counts log lines before the race, so only this round's drops are counted.
    const auto before = static_cast<std::ptrdiff_t>(logLines().size());
    {
      ExecutorThread executor(io_);
      std::thread transport([&] { onError(interruptedText()); });
      std::thread handler([&] { interrupted(); });
      transport.join();
      handler.join();
    }
    ASSERT_EQ(finish->completions, 1);
    // The drop invalidates the connection, which may fail the reply before the transport does.
    EXPECT_THAT(finish->outcome->error(),
                AnyOf(EngineClientError::connection(interruptedText()),
                      EngineClientError::connection(invalidatedText())));
    // Both reports lose the same connection, which must count as one loss: one reconnect, one drop
    // line and one reconnect timer.
    EXPECT_EQ(client->reconnects(), 1);
    EXPECT_EQ(client->state(), State::disconnected);
    auto lines = logLines();
    const auto drops = std::count_if(lines.begin() + before, lines.end(), [](const std::string& line) {
      return line.starts_with("engine connection ");
    });
    EXPECT_EQ(drops, 1);
    EXPECT_EQ(bootClock_->pendingCount(), 1u) << "one reconnect per loss";
    // Ends this round's client and runs what that queues, so the next round starts from an idle
    // executor.
    client->disconnect();
    settle();
  }
}

struct LateCase {
  std::string name;
  std::function<void(EngineClientTest&)> endFirst;  // ends the warm-up before the reply
};

class EngineClientLateReplyTest : public EngineClientTest,
                                  public ::testing::WithParamInterface<LateCase> {};

// Ends the warm-up one way, snapshots its error and the state history, then delivers the real
// reply late; completion count, error, states and info must all stay as they were.
TEST_P(EngineClientLateReplyTest, ChangesNothing) {
  auto client = makeClient(/*autoReconnect=*/false);
  auto warm = start(client->warmUp());
  auto reply = wire().last("warmUp").warmUpReply;
  GetParam().endFirst(*this);
  settle();
  ASSERT_EQ(warm->completions, 1);
  const auto error = warm->outcome->error();
  const auto states = states_;

  reply(sampleInfo(), std::nullopt);
  settle();
  EXPECT_EQ(warm->completions, 1);
  EXPECT_EQ(warm->outcome->error(), error);
  EXPECT_EQ(states_, states);
  EXPECT_EQ(client->state(), State::failed);
  EXPECT_EQ(client->info(), std::nullopt);
}

// Two endings: the 60 s time limit running out, or the transport error on the warm-up message; the
// name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Endings, EngineClientLateReplyTest,
    ::testing::Values(LateCase{"afterTimeLimit",
                               [](EngineClientTest& t) { t.advance(*t.replyClock_, 60s); }},
                      LateCase{"afterProxyError",
                               [](EngineClientTest& t) {
                                 t.wire().last("warmUp").onError(invalidatedText());
                               }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvel::testing
