#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "platform/dispatch/manual_delay_scheduler.h"
#include "platform/log/logger.h"
#include "shared/engine_client.h"
#include "shared/quorvel_identifiers.h"
#include "engine_client_printers.h"
#include "fake_engine_connection.h"

namespace quorvel::testing {

using namespace std::chrono_literals;

inline constexpr char kServiceName[] = "local.brenik.quorvel.engine";

inline std::string invalidatedText() {
  return std::string("The connection to service named ") + kServiceName + " was invalidated.";
}
inline std::string interruptedText() {
  return std::string("The connection to service named ") + kServiceName + " was interrupted.";
}

inline EngineInfo sampleInfo() {
  return EngineInfo("tone", 12.4, 34.6, true, "cpu", 8, "abc", "v5", 1234);
}

inline TranscriptResult sampleTranscript(std::string text) {
  return TranscriptResult(std::move(text), 3.2, 1, 2, 3, 4, 80, 1);
}

inline ipc::Error engineError(std::int64_t code, std::string message) {
  return ipc::Error::withDescription(kServiceName, code, std::move(message));
}

// The delay of the one piece of work a clock holds; none when it holds none or several.
inline std::optional<std::chrono::nanoseconds> soleDelay(const ManualDelayScheduler& clock) {
  if (clock.pendingCount() != 1) return std::nullopt;
  return clock.nextDelay();
}

// The outcome of one operation started by a test.
template <typename T>
struct Started {
  std::optional<T> outcome;
  int completions = 0;
  bool done() const { return completions > 0; }
};

// A client on a manual executor (the test thread runs it), fake connections and manual clocks.
// The executor is a plain io_context because the race tests also run it on a thread of their own.
class EngineClientTest : public ::testing::Test {
 public:
  void SetUp() override {
    Logger::setSubsystem(QuorvelIdentifiers::logSubsystem());  // as the app names it at start
    Logger::setSinkForTesting([this](const LogRecord& record) {
      std::lock_guard lock(logMutex_);
      logs_.push_back(record);
    });
  }
  void TearDown() override {
    // Operations still waiting end by their time limits, so none is left suspended.
    advance(*replyClock_, 24h);
    Logger::setSinkForTesting({});
  }

  std::shared_ptr<EngineClient> makeClient(bool autoReconnect = true) {
    auto client = EngineClient::create(kServiceName, autoReconnect,
                                       {.executor = io_.get_executor(),
                                        .connections = connections_,
                                        .replyTimers = replyClock_,
                                        .reconnectTimers = bootClock_});
    client->setStateHandler([this](EngineClient::State state, const std::optional<EngineInfo>& info) {
      states_.push_back(state);
      handlerInfos_.push_back(info);
    });
    settle();
    return client;
  }

  // Runs the executor until nothing is ready.
  void settle() {
    io_.restart();
    io_.poll();
  }

  template <typename T>
  std::shared_ptr<Started<T>> start(asio::awaitable<T> operation) {
    auto started = std::make_shared<Started<T>>();
    asio::co_spawn(
        io_,
        [started, operation = std::move(operation)]() mutable -> asio::awaitable<void> {
          started->outcome.emplace(co_await std::move(operation));
          ++started->completions;
        },
        asio::detached);
    settle();
    return started;
  }

  void run(asio::awaitable<void> operation) {
    bool done = false;
    asio::co_spawn(
        io_,
        [&done, operation = std::move(operation)]() mutable -> asio::awaitable<void> {
          co_await std::move(operation);
          done = true;
        },
        asio::detached);
    settle();
    ASSERT_TRUE(done);
  }

  // Advances a manual clock, then lets the executor run what came due.
  void advance(ManualDelayScheduler& clock, std::chrono::nanoseconds step) {
    clock.advanceBy(step);
    settle();
  }

  // A client that has warmed up on connection 1.
  std::shared_ptr<EngineClient> readyClient(bool autoReconnect = true) {
    auto client = makeClient(autoReconnect);
    wire().answerWarmUps = sampleInfo();
    auto warm = start(client->warmUp());
    EXPECT_TRUE(warm->done() && warm->outcome->isOk());
    states_.clear();
    handlerInfos_.clear();
    return client;
  }

  FakeEngineWire& wire() { return *connections_->wire; }
  std::vector<std::string> selectors() { return wire().selectors(); }

  std::vector<std::string> logLines() {
    std::lock_guard lock(logMutex_);
    std::vector<std::string> lines;
    for (const auto& r : logs_) lines.push_back(r.message);
    return lines;
  }
  std::vector<LogRecord> logRecords() {
    std::lock_guard lock(logMutex_);
    return logs_;
  }

  asio::io_context io_;
  std::shared_ptr<FakeEngineConnectionFactory> connections_ =
      std::make_shared<FakeEngineConnectionFactory>();
  std::shared_ptr<ManualDelayScheduler> replyClock_ = std::make_shared<ManualDelayScheduler>();
  std::shared_ptr<ManualDelayScheduler> bootClock_ = std::make_shared<ManualDelayScheduler>();
  std::vector<EngineClient::State> states_;
  std::vector<std::optional<EngineInfo>> handlerInfos_;

 private:
  std::mutex logMutex_;
  std::vector<LogRecord> logs_;
};

}  // namespace quorvel::testing
