#include "app/support/engine_awaiter.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <memory>
#include <optional>
#include <string>

#include "app/support/manual_scheduler.h"

namespace quorvel {
namespace {

// A client on an executor the test runs by hand, so "the client's thread" is whatever runs in
// `settle`; it never connects, and its operations answer "not connected".
class EngineAwaiterTest : public ::testing::Test {
 public:
  // Runs the client's executor until nothing is ready.
  void settle() {
    io_.restart();
    io_.poll();
  }
  bool onClientExecutor() { return io_.get_executor().running_in_this_thread(); }

  asio::io_context io_;
  std::shared_ptr<EngineClient> client_ = EngineClient::create(
      "local.brenik.quorvel.engine", /*autoReconnect=*/false,
      {.executor = io_.get_executor(), .connections = nullptr, .replyTimers = nullptr, .reconnectTimers = nullptr});
  ManualScheduler scheduler_;
};

// What a waiting task saw when it resumed.
struct Resumed {
  std::optional<EngineClientResult<std::string>> progress;
  bool cancelled = false;
  bool onClientExecutor = true;
};

Task<> askProgressThenCancel(EngineAwaiter& engine, EngineAwaiterTest& test,
                             std::shared_ptr<Resumed> resumed) {
  auto asking = engine.wait([](EngineClient& client) { return client.streamProgress("s"); });
  resumed->progress = co_await asking;
  auto cancelling = engine.wait([](EngineClient& client) { return client.cancelStream("s"); });
  co_await cancelling;
  resumed->cancelled = true;
  resumed->onClientExecutor = test.onClientExecutor();
}

TEST_F(EngineAwaiterTest, ResumesTheTaskOnTheGuiThreadWithEachResult) {
  EngineAwaiter engine(client_, scheduler_);
  auto resumed = std::make_shared<Resumed>();
  auto task = askProgressThenCancel(engine, *this, resumed);
  settle();
  EXPECT_FALSE(resumed->progress) << "resumed on the client's executor";
  scheduler_.runPending();
  ASSERT_TRUE(resumed->progress);
  ASSERT_FALSE(resumed->progress->isOk());
  EXPECT_EQ(resumed->progress->error(), EngineClientError::engine(7, "not connected"));
  settle();
  EXPECT_FALSE(resumed->cancelled);
  scheduler_.runPending();
  EXPECT_TRUE(task.done());
  EXPECT_TRUE(resumed->cancelled);
  EXPECT_FALSE(resumed->onClientExecutor);
}

TEST_F(EngineAwaiterTest, ATaskStillWaitingGoesWithTheAwaiterAndItsResultIsDropped) {
  struct Case {
    const char* name;
    bool resultPostedFirst;  // the result is on its way to the GUI thread when the awaiter goes
  };
  for (const Case& c : {Case{"before the result", false}, Case{"with the result posted", true}}) {
    SCOPED_TRACE(c.name);
    auto engine = std::make_unique<EngineAwaiter>(client_, scheduler_);
    auto resumed = std::make_shared<Resumed>();
    auto task = askProgressThenCancel(*engine, *this, resumed);
    if (c.resultPostedFirst) settle();
    const std::weak_ptr<Resumed> frame = resumed;
    resumed.reset();  // now only the suspended task holds it
    engine.reset();
    EXPECT_TRUE(frame.expired()) << "the task was not destroyed with the awaiter";
    settle();
    scheduler_.runPending();
    EXPECT_FALSE(task.done());
    EXPECT_EQ(scheduler_.pendingCount(), 0u);
  }
}

TEST_F(EngineAwaiterTest, RunHandsTheResultToItsCompletionOnceOnTheClientsExecutor) {
  int completions = 0;
  bool onClient = false;
  std::optional<EngineClientResult<std::string>> progress;
  EngineAwaiter::run(
      client_, [](EngineClient& client) { return client.streamProgress("s"); },
      [&](EngineClientResult<std::string> result) {
        ++completions;
        onClient = onClientExecutor();
        progress = std::move(result);
      });
  EXPECT_EQ(completions, 0);
  settle();
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(onClient);
  ASSERT_TRUE(progress);
  EXPECT_FALSE(progress->isOk());
}

}  // namespace
}  // namespace quorvel
