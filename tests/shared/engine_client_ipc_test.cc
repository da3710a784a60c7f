/*
 * Runs the engine client over a real IPC connection to an in-process listener rather than over
 * fake connections. FakeEngine implements the protocol and records what reaches it, and
 * TamperingDispatcher sits in front of it on the listener's side, able to swap chosen replies for
 * ones the client cannot use. EngineClientIpcTest puts the listener, the connection factory and
 * the client on one SerialQueue; its await helper spawns each client operation on that queue and
 * blocks the test thread until it ends, while state changes reach the test through a mutex-guarded
 * history. A derived fixture swaps in the app's real server check over a temporary bundle, so
 * every connection is refused, and follows the refusals through the log.
 */
#include "shared/engine_client.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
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
#include "platform/dispatch/manual_delay_scheduler.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/steady_delay_scheduler.h"
#include "platform/ipc/listener.h"
#include "shared/engine_error_code.h"
#include "shared/engine_server_check.h"
#include "shared/engine_xpc.h"
#include "shared/ipc_engine_connection.h"
#include "shared/pcm_samples.h"
#include "support/signing_fixtures.h"
#include "support/temp_dir.h"
#include "engine_client_printers.h"

namespace quorvel {
namespace {

using State = EngineClient::State;
using namespace std::chrono_literals;

// Guards against a hang only; no test depends on how long anything takes.
constexpr auto kHangGuard = 60s;

// Every sample is i/4096, so all values differ and a reordered, shortened or shifted copy compares
// unequal; ramp(3) is {0, 1/4096, 2/4096}.
std::vector<float> ramp(std::size_t count) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(i) / 4096.0f;
  return samples;
}

// An engine that speaks the protocol: it counts what it receives and answers from that.
class FakeEngine final : public QuorvelEngineProtocol {
 public:
  // The fixed record that warm-up answers with; tests compare the client's decoded info against it
  // whole, so any field lost or changed in transit shows.
  static EngineInfo info() { return EngineInfo("Tone", 12.5, 3.25, true, "cpu", 8, "abc123", "v5", 1ull << 63); }

  // Answers at once with no error and touches no state, so it takes no lock.
  void warmUpWithReply(InfoReply reply) override { reply(info(), std::nullopt); }

  // Decodes the bytes back into floats and keeps them, so a test can compare what arrived with
  // what was sent; the transcript text is the sample count, so 51200 samples give "51200 samples".
  void transcribeWithPcm(Data pcm, TranscriptReply reply) override {
    std::lock_guard lock(mutex_);
    lastRecording_ = pcmSamples(pcm);
    reply(result(lastRecording_.size()), std::nullopt);
  }

  // The id "refused" gets the unknownStream error; any other id gets a stream record (operator[]
  // creates one or keeps the existing one) and an empty reply, meaning success.
  void beginStreamWithId(std::string id, ErrorReply reply) override {
    std::lock_guard lock(mutex_);
    if (id == "refused") {
      reply(error(EngineErrorCode::unknownStream, "unknown stream"));
      return;
    }
    streams_[id];
    reply(std::nullopt);
  }

  // Sends no reply. Records each offset in arrival order and adds pcm.size()/sizeof(float)
  // samples, so a 640-byte block of 160 floats adds 160; an id never begun gets a stream created
  // here.
  void appendStreamWithId(std::string id, std::int64_t offset, Data pcm) override {
    std::lock_guard lock(mutex_);
    auto& stream = streams_[id];
    stream.offsets.push_back(offset);
    stream.samples += static_cast<std::int64_t>(pcm.size() / sizeof(float));
  }

  // Succeeds only when the stream exists and its received total equals totalSamples: 1000 blocks
  // of 160 make 160000, matching finishStream("s1", 160000, ...). A missing stream or any other
  // total gets streamBroken.
  void finishStreamWithId(std::string id, std::int64_t totalSamples, TranscriptReply reply) override {
    std::lock_guard lock(mutex_);
    auto it = streams_.find(id);
    if (it == streams_.end() || it->second.samples != totalSamples) {
      reply(std::nullopt, error(EngineErrorCode::streamBroken, "stream length mismatch"));
      return;
    }
    reply(result(static_cast<std::size_t>(totalSamples)), std::nullopt);
  }

  // Only notes the id; the stream stays in streams_, so later progress queries still count its
  // samples.
  void cancelStreamWithId(std::string id) override {
    std::lock_guard lock(mutex_);
    cancelled_.push_back(id);
  }

  // Reports the running total as text, such as "160000 samples"; an unknown id creates an empty
  // stream and reports "0 samples".
  void streamProgressWithId(std::string id, TextReply reply) override {
    std::lock_guard lock(mutex_);
    reply(std::to_string(streams_[id].samples) + " samples", std::nullopt);
  }

  // The accessors copy under the lock because the engine methods run on the listener's thread
  // while the test reads from its own.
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
  // Per stream: the offsets in the order blocks arrived, and the running sample total that finish
  // and progress check.
  struct Stream {
    std::vector<std::int64_t> offsets;
    std::int64_t samples = 0;
  };

  // The second field is the sample count divided by 16000, so 51200 samples give 3.2.
  static TranscriptResult result(std::size_t samples) {
    return TranscriptResult(std::to_string(samples) + " samples", static_cast<double>(samples) / 16000, 1, 2,
                            3, 4, 10, 1);
  }

  // Guards the three members below, which the listener's thread writes and the test thread reads.
  std::mutex mutex_;
  std::vector<float> lastRecording_;
  std::map<std::string, Stream> streams_;
  std::vector<std::string> cancelled_;
};

// Answers the calls that the test names with archives the client cannot use; hands every
// other call to the engine.
class TamperingDispatcher final : public ipc::ExportedObject {
 public:
  // Wraps the engine in the protocol's regular exported object, which serves every call the flags
  // below do not intercept.
  explicit TamperingDispatcher(std::shared_ptr<QuorvelEngineProtocol> engine)
      : engine_(EngineXPC::exportedObject(std::move(engine))) {}

  // Names the incoming selector through its own copy of the interface; the dereference expects a
  // selector that interface defines.
  void dispatch(ipc::IncomingCall call) override {
    const auto& selector = *interface_.selector(call.selector);
    if (selector.name == "warmUpWithReply:" && infoWithoutSileroTag) {
      // A record that lacks a required key decodes as no record.
      ipc::ArchivedObject info(std::string(EngineInfo::className));
      info.set("modelName", ipc::Value::ofString("Tone"));
      info.set("provider", ipc::Value::ofString("cpu"));
      info.set("gigaamCommit", ipc::Value::ofString("abc"));
      info.set("footprintBytes", ipc::Value::ofNumber(ipc::Number::ofUInt64(1)));
      // The empty second value takes the error's place, matching the (record, error) shape of the
      // engine's own warm-up reply.
      call.reply->send({ipc::Value::ofObject(std::move(info)), ipc::Value()});
      return;
    }
    // The progress reply normally carries a string; a number sits in its place here.
    if (selector.name == "streamProgressWithId:reply:" && progressAsNumber) {
      // A class the interface does not allow there: the reply cannot be read.
      call.reply->send({ipc::Value::ofNumber(ipc::Number::ofInt64(5)), ipc::Value()});
      return;
    }
    // Every call not intercepted, including warm-up and progress while their flags are off,
    // reaches the engine unchanged.
    engine_->dispatch(std::move(call));
  }

  // Atomic because the test thread sets them while dispatch reads them on the listener's thread.
  std::atomic<bool> infoWithoutSileroTag = false;
  std::atomic<bool> progressAsNumber = false;

 private:
  const ipc::Interface interface_ = EngineXPC::makeInterface();
  std::shared_ptr<ipc::ExportedObject> engine_;
};

class EngineClientIpcTest : public ::testing::Test {
 public:
  // The service is this test program, which no engine check would pass.
  void SetUp() override {
    // Accepts every peer, turns off automatic reconnects, and times any reconnect with a boot-time
    // scheduler on the client's queue.
    startClient([](int) { return Status::ok(); }, /*autoReconnect=*/false,
                std::make_shared<BootTimeDelayScheduler>(queue_.executor()));
  }

  // The accept handler is set before resume, so the first connection already exports the interface
  // and the dispatcher. The factory asks the listener for a fresh connection each time the client
  // connects and passes each one's peer socket to serverCheck; reply time limits run on a steady
  // scheduler on the same queue.
  void startClient(ipc::PeerCheck serverCheck, bool autoReconnect, std::shared_ptr<DelayScheduler> reconnectTimers) {
    listener_->setAcceptHandler([this](ipc::Connection& connection) {
      connection.setExportedInterface(EngineXPC::makeInterface());
      connection.setExportedObject(dispatcher_);
      return true;
    });
    listener_->resume();
    auto connections = std::make_shared<IpcEngineConnectionFactory>(
        [this](const std::string&) { return listener_->makeConnection(); }, std::move(serverCheck));
    client_ = EngineClient::create(EngineXPC::serviceName(), autoReconnect,
                                   {.executor = queue_.executor(),
                                    .connections = connections,
                                    .replyTimers = std::make_shared<SteadyDelayScheduler>(queue_.executor()),
                                    .reconnectTimers = std::move(reconnectTimers)});
    // The handler may outlive the test on the queue's thread, so it holds what it writes.
    client_->setStateHandler([states = states_](State state, const std::optional<EngineInfo>&) {
      // Appends under the mutex that awaitState waits on, then wakes it to recheck.
      std::lock_guard lock(states->mutex);
      states->seen.push_back(state);
      states->changed.notify_all();
    });
  }

  // Waits until the client has reported `state`.
  void awaitState(State state) {
    std::unique_lock lock(states_->mutex);
    // Looks for the state anywhere in the history, not only the latest, so a state reported before
    // the call returns at once.
    const bool seen = states_->changed.wait_for(lock, kHangGuard, [&] {
      return std::find(states_->seen.begin(), states_->seen.end(), state) != states_->seen.end();
    });
    if (!seen) {
      ADD_FAILURE() << "the client never became " << EngineClient::rawValue(state);
      // Aborts the whole program instead of returning, so no later step runs against a client in
      // an unknown state.
      std::abort();
    }
  }

  // Runs `operation` from the client's queue and waits for its outcome.
  template <typename T>
  T await(asio::awaitable<T> operation) {
    std::promise<T> outcome;
    auto future = outcome.get_future();
    // The coroutine holds the promise by reference, which holds only because await blocks below
    // until the value is set or the program aborts.
    auto run = [&outcome, operation = std::move(operation)]() mutable -> asio::awaitable<void> {
      // A void operation sets an empty value, so the same helper serves appendStream and
      // cancelStream.
      if constexpr (std::is_void_v<T>) {
        co_await std::move(operation);
        outcome.set_value();
      } else {
        outcome.set_value(co_await std::move(operation));
      }
    };
    // Runs on the client's own serial queue, so the operation is ordered after everything the
    // client queued before it.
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
  // Anonymous: the factory gets connections from makeConnection rather than by looking the service
  // name up.
  std::unique_ptr<ipc::Listener> listener_ = ipc::Listener::anonymous(EngineXPC::serviceName());
  struct States {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<State> seen;
  };
  std::shared_ptr<States> states_ = std::make_shared<States>();
  std::shared_ptr<EngineClient> client_;
};

// Warm-up and transcription both cross real encoding: the info is compared whole, and all 51200
// ramp samples are compared one by one.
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

// Appends have no reply, so the offsets 0, 160, ..., 159840 are only known to have arrived once a
// reply sent after them comes back; the progress query is that reply and must read 160 × 1000 =
// 160000.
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

// Engine errors arrive as engine errors with their codes, 7 for unknownStream and 8 for
// streamBroken here; the connection stays ready and nothing reconnects.
TEST_F(EngineClientIpcTest, EngineErrorsKeepTheConnection) {
  auto refused = await(client_->beginStream("refused"));
  ASSERT_FALSE(refused.isOk());
  EXPECT_EQ(refused.error(), EngineClientError::engine(7, "unknown stream"));
  auto mismatch = await(client_->finishStream("refused", 10, 30));
  EXPECT_EQ(mismatch.error(), EngineClientError::engine(8, "stream length mismatch"));
  EXPECT_EQ(client_->state(), State::ready);
  EXPECT_EQ(client_->reconnects(), 0);
}

// The cut-down record becomes engine(0, "empty reply"); the warm-up failure leaves the client
// failed, yet the connection itself is kept, so there is no reconnect.
TEST_F(EngineClientIpcTest, UndecodableRecordIsAnEmptyReply) {
  dispatcher_->infoWithoutSileroTag = true;
  auto info = await(client_->warmUp());
  ASSERT_FALSE(info.isOk());
  EXPECT_EQ(info.error(), EngineClientError::engine(0, "empty reply"));
  EXPECT_EQ(client_->state(), State::failed);
  EXPECT_EQ(client_->reconnects(), 0);
}

// An unreadable reply fails as a connection error and the transport then drops the connection.
TEST_F(EngineClientIpcTest, UnreadableReplyDropsTheConnection) {
  ASSERT_TRUE(await(client_->warmUp()).isOk());
  dispatcher_->progressAsNumber = true;
  auto progress = await(client_->streamProgress("s1"));
  ASSERT_FALSE(progress.isOk());
  EXPECT_EQ(progress.error(),
            EngineClientError::connection("The reply from the service was invalid."));
  // The transport invalidates the connection, and the client drops it on that report.
  awaitState(State::disconnected);
  // Without a new warm-up the next call fails at once as engine(7, "not connected"); the later
  // warm-up is what reconnects, counted once.
  EXPECT_EQ(await(client_->streamProgress("s1")).error(), EngineClientError::engine(7, "not connected"));
  dispatcher_->progressAsNumber = false;
  ASSERT_TRUE(await(client_->warmUp()).isOk());
  EXPECT_EQ(client_->reconnects(), 1);
}

// After the listener goes away, a call made once the client reports disconnected fails as a
// connection failure and leaves the client failed.
TEST_F(EngineClientIpcTest, ServiceGoingAwayFailsTheCallAndDropsTheConnection) {
  ASSERT_TRUE(await(client_->warmUp()).isOk());
  listener_->invalidate();
  // The service ends its connections on its own thread; a call sent before that would be served.
  awaitState(State::disconnected);
  auto transcript = await(client_->transcribe(ramp(16)));
  ASSERT_FALSE(transcript.isOk());
  EXPECT_TRUE(transcript.error().isConnectionFailure());
  EXPECT_THAT(transcript.error().description(),
              ::testing::StartsWith("Engine connection failed: The connection to service named "));
  EXPECT_EQ(client_->state(), State::failed);
  EXPECT_GE(client_->reconnects(), 1);
}

// The client with the app's real check of its service, for an app bundle whose engine is another
// program: the service here is this test program.
class EngineClientServerCheckTest : public EngineClientIpcTest {
 public:
  // The bundle names its engine executable after QUORVEL_REQUIREMENT_PROBE, while the listener
  // still serves this test program, so the check refuses each peer. Every log record wakes
  // awaitErrors, and reconnects run on a manual clock so the test steps them one at a time.
  void SetUp() override {
    test::makeBundle(app_ / "Contents/XPCServices/QuorvelEngine.xpc", "local.brenik.quorvel.engine",
                     QUORVEL_REQUIREMENT_PROBE);
    Logger::setSinkForTesting([log = log_](const LogRecord& record) {
      std::lock_guard lock(log->mutex);
      log->records.push_back(record);
      log->changed.notify_all();
    });
    startClient(EngineServerCheck::forApp(app_), /*autoReconnect=*/true, reconnectClock_);
  }
  // Only clears the log sink; the base fixture defines no TearDown.
  void TearDown() override { Logger::setSinkForTesting({}); }

  // Waits until `count` errors of `category` that start with `prefix` have been logged; returns
  // their messages.
  std::vector<std::string> awaitErrors(const std::string& category, const std::string& prefix, std::size_t count) {
    std::unique_lock lock(log_->mutex);
    std::vector<std::string> found;
    // Recounts from scratch on each wake since records only grow; an empty prefix matches every
    // error in the category, and more than count matches may be returned.
    const bool seen = log_->changed.wait_for(lock, kHangGuard, [&] {
      found.clear();
      for (const LogRecord& r : log_->records) {
        if (r.category == category && r.level == LogLevel::error && r.message.starts_with(prefix)) {
          found.push_back(r.message);
        }
      }
      return found.size() >= count;
    });
    if (!seen) {
      ADD_FAILURE() << "fewer than " << count << " errors were logged in " << category;
      std::abort();
    }
    return found;
  }

  // Returns once everything the client's queue held has run.
  void drainClientQueue() { await(client_->appendStream("none", 0, nullptr)); }

  // Declared before app_, because app_ is built from it.
  test::TempDir temp_;
  const std::filesystem::path app_ = temp_ / "Quorvel.app";
  // Manual, so each reconnect happens only when the test advances it.
  std::shared_ptr<ManualDelayScheduler> reconnectClock_ = std::make_shared<ManualDelayScheduler>();
  struct Log {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<LogRecord> records;
  };
  std::shared_ptr<Log> log_ = std::make_shared<Log>();
};

TEST_F(EngineClientServerCheckTest, AServiceThatIsNotTheEngineIsRefusedAtEveryConnection) {
  // The refusal names the engine the bundle expects, under the canonical bundle path, and the
  // program actually found, this test read from /proc/self/exe.
  const std::string refusal =
      "peer of " + EngineXPC::serviceName() + " refused: engine pid " + std::to_string(getpid()) +
      ": expected the engine \"" +
      (std::filesystem::canonical(app_) / "Contents/XPCServices/QuorvelEngine.xpc/Contents/MacOS" /
       std::filesystem::path(QUORVEL_REQUIREMENT_PROBE).filename())
          .string() +
      "\", found \"" + std::filesystem::read_symlink("/proc/self/exe").string() + "\"";
  const EngineClientError invalidated = EngineClientError::connection(
      "The connection to service named " + EngineXPC::serviceName() +
      " was invalidated: its peer does not satisfy the code signing requirement.");

  // The first warm-up fails with the invalidation message, which also becomes the client's last
  // error.
  auto info = await(client_->warmUp());
  ASSERT_FALSE(info.isOk());
  EXPECT_EQ(info.error(), invalidated);
  EXPECT_EQ(client_->lastError(), invalidated.description());
  // The reconnects keep their schedule, and each one is refused like the first.
  for (std::size_t connections = 1; connections <= 3; ++connections) {
    SCOPED_TRACE(connections);
    EXPECT_EQ(awaitErrors("ipc", "", connections), std::vector<std::string>(connections, refusal));
    awaitErrors("engine-client", "engine connection ", connections);
    drainClientQueue();
    EXPECT_EQ(client_->reconnects(), static_cast<std::int64_t>(connections));
    ASSERT_EQ(reconnectClock_->pendingCount(), 1u) << "a reconnect is due";
    reconnectClock_->advanceBy(*reconnectClock_->nextDelay());
  }
  // The fourth refusal comes from the reconnect the last loop round released; no connection ever
  // reached ready.
  EXPECT_EQ(awaitErrors("ipc", "", 4).back(), refusal);
  std::lock_guard lock(states_->mutex);
  EXPECT_THAT(states_->seen, ::testing::Not(::testing::Contains(State::ready)));
}

// Gives the check our end of a connected socket pair; the expected answer is permissionDenied
// because this program runs outside any app bundle.
TEST(EngineServerCheckTest, AProgramOutsideAnAppTrustsNoEngine) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const UniqueFd ours(pair[0]), theirs(pair[1]);
  EXPECT_EQ(EngineServerCheck::forMainBundle()(ours.get()),
            Status(StatusCode::permissionDenied, "this program runs outside an app bundle, so no engine is its own"));
}

}  // namespace
}  // namespace quorvel
