#include "shared/engine_client.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dispatch/boot_time_delay_scheduler.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/steady_delay_scheduler.h"
#include "platform/ipc/listener.h"
#include "shared/engine_error_code.h"
#include "shared/engine_xpc.h"
#include "shared/ipc_engine_connection.h"
#include "shared/pcm_samples.h"
#include "engine_client_printers.h"

namespace quorvel {
namespace {

using State = EngineClient::State;
using namespace std::chrono_literals;

// Guards against a hang only; no test depends on how long anything takes.
constexpr auto kHangGuard = 60s;

std::vector<float> ramp(std::size_t count) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(i) / 4096.0f;
  return samples;
}

// An engine that speaks the protocol: it counts what it receives and answers from that.
class FakeEngine final : public QuorvelEngineProtocol {
 public:
  static EngineInfo info() { return EngineInfo("Tone", 12.5, 3.25, true, "cpu", 8, "abc123", "v5", 1ull << 63); }

  void warmUpWithReply(InfoReply reply) override { reply(info(), std::nullopt); }

  void transcribeWithPcm(Data pcm, TranscriptReply reply) override {
    std::lock_guard lock(mutex_);
    lastRecording_ = pcmSamples(pcm);
    reply(result(lastRecording_.size()), std::nullopt);
  }

  void beginStreamWithId(std::string id, ErrorReply reply) override {
    std::lock_guard lock(mutex_);
    if (id == "refused") {
      reply(error(EngineErrorCode::unknownStream, "unknown stream"));
      return;
    }
    streams_[id];
    reply(std::nullopt);
  }

  void appendStreamWithId(std::string id, std::int64_t offset, Data pcm) override {
    std::lock_guard lock(mutex_);
    auto& stream = streams_[id];
    stream.offsets.push_back(offset);
    stream.samples += static_cast<std::int64_t>(pcm.size() / sizeof(float));
  }

  void finishStreamWithId(std::string id, std::int64_t totalSamples, TranscriptReply reply) override {
    std::lock_guard lock(mutex_);
    auto it = streams_.find(id);
    if (it == streams_.end() || it->second.samples != totalSamples) {
      reply(std::nullopt, error(EngineErrorCode::streamBroken, "stream length mismatch"));
      return;
    }
    reply(result(static_cast<std::size_t>(totalSamples)), std::nullopt);
  }

  void cancelStreamWithId(std::string id) override {
    std::lock_guard lock(mutex_);
    cancelled_.push_back(id);
  }

  void streamProgressWithId(std::string id, TextReply reply) override {
    std::lock_guard lock(mutex_);
    reply(std::to_string(streams_[id].samples) + " samples", std::nullopt);
  }

  std::vector<float> lastRecording() {
    std::lock_guard lock(mutex_);
    return lastRecording_;
  }
  std::vector<std::int64_t> offsets(const std::string& id) {
    std::lock_guard lock(mutex_);
    return streams_[id].offsets;
  }
  std::vector<std::string> cancelled() {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

 private:
  struct Stream {
    std::vector<std::int64_t> offsets;
    std::int64_t samples = 0;
  };

  static TranscriptResult result(std::size_t samples) {
    return TranscriptResult(std::to_string(samples) + " samples", static_cast<double>(samples) / 16000, 1, 2,
                            3, 4, 10, 1);
  }

  std::mutex mutex_;
  std::vector<float> lastRecording_;
  std::map<std::string, Stream> streams_;
  std::vector<std::string> cancelled_;
};

// Answers the calls that the test names with archives the client cannot use; hands every
// other call to the engine.
class TamperingDispatcher final : public ipc::ExportedObject {
 public:
  explicit TamperingDispatcher(std::shared_ptr<QuorvelEngineProtocol> engine)
      : engine_(EngineXPC::exportedObject(std::move(engine))) {}

  void dispatch(ipc::IncomingCall call) override {
    const auto& selector = *interface_.selector(call.selector);
    if (selector.name == "warmUpWithReply:" && infoWithoutSileroTag) {
      // A record that lacks a required key decodes as no record.
      ipc::ArchivedObject info(std::string(EngineInfo::className));
      info.set("modelName", ipc::Value::ofString("Tone"));
      info.set("provider", ipc::Value::ofString("cpu"));
      info.set("gigaamCommit", ipc::Value::ofString("abc"));
      info.set("footprintBytes", ipc::Value::ofNumber(ipc::Number::ofUInt64(1)));
      call.reply->send({ipc::Value::ofObject(std::move(info)), ipc::Value()});
      return;
    }
    if (selector.name == "streamProgressWithId:reply:" && progressAsNumber) {
      // A class the interface does not allow there: the reply cannot be read.
      call.reply->send({ipc::Value::ofNumber(ipc::Number::ofInt64(5)), ipc::Value()});
      return;
    }
    engine_->dispatch(std::move(call));
  }

  std::atomic<bool> infoWithoutSileroTag = false;
  std::atomic<bool> progressAsNumber = false;

 private:
  const ipc::Interface interface_ = EngineXPC::makeInterface();
  std::shared_ptr<ipc::ExportedObject> engine_;
};

class EngineClientIpcTest : public ::testing::Test {
 public:
  void SetUp() override {
    listener_->setAcceptHandler([this](ipc::Connection& connection) {
      connection.setExportedInterface(EngineXPC::makeInterface());
      connection.setExportedObject(dispatcher_);
      return true;
    });
    listener_->resume();
    auto connections = std::make_shared<IpcEngineConnectionFactory>(
        [this](const std::string&) { return listener_->makeConnection(); });
    client_ = EngineClient::create(EngineXPC::serviceName(), /*autoReconnect=*/false,
                                   {.executor = queue_.executor(),
                                    .connections = connections,
                                    .replyTimers = std::make_shared<SteadyDelayScheduler>(queue_.executor()),
                                    .reconnectTimers = std::make_shared<BootTimeDelayScheduler>(queue_.executor())});
    // The handler may outlive the test on the queue's thread, so it holds what it writes.
    client_->setStateHandler([states = states_](State state, const std::optional<EngineInfo>&) {
      std::lock_guard lock(states->mutex);
      states->seen.push_back(state);
      states->changed.notify_all();
    });
  }

  // Waits until the client has reported `state`.
  void awaitState(State state) {
    std::unique_lock lock(states_->mutex);
    const bool seen = states_->changed.wait_for(lock, kHangGuard, [&] {
      return std::find(states_->seen.begin(), states_->seen.end(), state) != states_->seen.end();
    });
    if (!seen) {
      ADD_FAILURE() << "the client never became " << EngineClient::rawValue(state);
      std::abort();
    }
  }

  // Runs `operation` from the client's queue and waits for its outcome.
  template <typename T>
  T await(asio::awaitable<T> operation) {
    std::promise<T> outcome;
    auto future = outcome.get_future();
    auto run = [&outcome, operation = std::move(operation)]() mutable -> asio::awaitable<void> {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(operation);
        outcome.set_value();
      } else {
        outcome.set_value(co_await std::move(operation));
      }
    };
    asio::co_spawn(queue_.executor(), std::move(run), asio::detached);
    if (future.wait_for(kHangGuard) != std::future_status::ready) {
      ADD_FAILURE() << "the operation never ended";
      std::abort();
    }
    return future.get();
  }

  SerialQueue queue_{"client test"};  // first, so that it goes last
  std::shared_ptr<FakeEngine> engine_ = std::make_shared<FakeEngine>();
  std::shared_ptr<TamperingDispatcher> dispatcher_ = std::make_shared<TamperingDispatcher>(engine_);
  std::unique_ptr<ipc::Listener> listener_ = ipc::Listener::anonymous(EngineXPC::serviceName());
  struct States {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<State> seen;
  };
  std::shared_ptr<States> states_ = std::make_shared<States>();
  std::shared_ptr<EngineClient> client_;
};

TEST_F(EngineClientIpcTest, WarmUpAndTranscriptionCrossTheConnection) {
  auto info = await(client_->warmUp());
  ASSERT_TRUE(info.isOk()) << info.error().description();
  EXPECT_EQ(info.value(), FakeEngine::info());
  EXPECT_EQ(client_->state(), State::ready);

  const auto samples = ramp(51200);
  auto transcript = await(client_->transcribe(samples));
  ASSERT_TRUE(transcript.isOk()) << transcript.error().description();
  EXPECT_EQ(transcript.value().text(), "51200 samples");
  EXPECT_EQ(engine_->lastRecording(), samples);
}

TEST_F(EngineClientIpcTest, StreamBlocksArriveInOrderAndFinish) {
  ASSERT_TRUE(await(client_->beginStream("s1")).isOk());
  auto block = ZeroingSamples::copying(ramp(160));
  std::vector<std::int64_t> expected;
  for (std::int64_t i = 0; i < 1000; ++i) {
    await(client_->appendStream("s1", i * 160, block));
    expected.push_back(i * 160);
  }
  auto progress = await(client_->streamProgress("s1"));
  ASSERT_TRUE(progress.isOk()) << progress.error().description();
  EXPECT_EQ(progress.value(), "160000 samples");
  EXPECT_EQ(engine_->offsets("s1"), expected);

  auto finished = await(client_->finishStream("s1", 160000, 35));
  ASSERT_TRUE(finished.isOk()) << finished.error().description();
  EXPECT_EQ(finished.value().text(), "160000 samples");

  await(client_->cancelStream("s1"));
  // The progress query leaves after the cancel on the same connection, so its answer shows it
  // arrived.
  ASSERT_TRUE(await(client_->streamProgress("s2")).isOk());
  EXPECT_THAT(engine_->cancelled(), ::testing::ElementsAre("s1"));
}

TEST_F(EngineClientIpcTest, EngineErrorsKeepTheConnection) {
  auto refused = await(client_->beginStream("refused"));
  ASSERT_FALSE(refused.isOk());
  EXPECT_EQ(refused.error(), EngineClientError::engine(7, "unknown stream"));
  auto mismatch = await(client_->finishStream("refused", 10, 30));
  EXPECT_EQ(mismatch.error(), EngineClientError::engine(8, "stream length mismatch"));
  EXPECT_EQ(client_->state(), State::ready);
  EXPECT_EQ(client_->reconnects(), 0);
}

TEST_F(EngineClientIpcTest, UndecodableRecordIsAnEmptyReply) {
  dispatcher_->infoWithoutSileroTag = true;
  auto info = await(client_->warmUp());
  ASSERT_FALSE(info.isOk());
  EXPECT_EQ(info.error(), EngineClientError::engine(0, "empty reply"));
  EXPECT_EQ(client_->state(), State::failed);
  EXPECT_EQ(client_->reconnects(), 0);
}

TEST_F(EngineClientIpcTest, UnreadableReplyDropsTheConnection) {
  ASSERT_TRUE(await(client_->warmUp()).isOk());
  dispatcher_->progressAsNumber = true;
  auto progress = await(client_->streamProgress("s1"));
  ASSERT_FALSE(progress.isOk());
  EXPECT_EQ(progress.error(),
            EngineClientError::connection("The reply from the service was invalid."));
  // The transport invalidates the connection, and the client drops it on that report.
  awaitState(State::disconnected);
  EXPECT_EQ(await(client_->streamProgress("s1")).error(), EngineClientError::engine(7, "not connected"));
  dispatcher_->progressAsNumber = false;
  ASSERT_TRUE(await(client_->warmUp()).isOk());
  EXPECT_EQ(client_->reconnects(), 1);
}

TEST_F(EngineClientIpcTest, ServiceGoingAwayFailsTheCallAndDropsTheConnection) {
  ASSERT_TRUE(await(client_->warmUp()).isOk());
  listener_->invalidate();
  auto transcript = await(client_->transcribe(ramp(16)));
  ASSERT_FALSE(transcript.isOk());
  EXPECT_TRUE(transcript.error().isConnectionFailure());
  EXPECT_THAT(transcript.error().description(),
              ::testing::StartsWith("Engine connection failed: The connection to service named "));
  EXPECT_EQ(client_->state(), State::failed);
  EXPECT_GE(client_->reconnects(), 1);
}

}  // namespace
}  // namespace quorvel
