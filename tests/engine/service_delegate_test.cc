/*
 * Runs one EngineService behind a ServiceDelegate on an anonymous in-process listener and talks to
 * it over real connections. It checks that a stream belongs to the connection that opened it, that
 * a refused client never reaches the service, that a flood of large calls stays within the
 * connection's pending-bytes bound, and that idle exit waits for the last connection. The
 * fixture's accept handler keeps each service-side connection and asks the delegate whether to
 * accept it. The admission status the delegate reads can be changed in the middle of a test. The
 * helpers send one call through a fresh proxy and block until either its reply or the connection's
 * error arrives. Idle timers run on a manual scheduler, so a test moves time forward itself.
 */
#include "engine/service_delegate.h"

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine_service.h"
#include "engine/idle_exit.h"
#include "platform/dispatch/manual_delay_scheduler.h"
#include "platform/ipc/listener.h"
#include "shared/engine_xpc.h"
#include "shared/transcript_result.h"

namespace quorvel {
namespace {

// Two clients of one service over real connections, in this process.
class ServiceDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineService::Options options;
    // maxAudioSamples is 10 s at 16 kHz, 160000 samples; the flood test relies on this limit.
    options.modelsDirectory = std::filesystem::path(QUORVEL_MODEL_SETS_DIR) / "tone";
    options.maxAudioSamples = 16000 * 10;
    // The admission lambda ignores its argument and returns admission_ as it is at that moment, so
    // a change affects only connections made later.
    delegate_ = std::make_unique<ServiceDelegate>(
        std::make_shared<EngineService>(std::move(options)), [this](int) { return admission_; }, &idle_);
    // Keeps a shared pointer to each service end so the flood test can read its peak pending
    // bytes. The flood test reads accepted_ under the same mutex.
    listener_->setAcceptHandler([this](ipc::Connection& c) {
      const std::lock_guard lock(acceptedMutex_);
      accepted_.push_back(c.shared_from_this());
      return delegate_->shouldAcceptNewConnection(c);
    });
    // Called only after the handler is set, so no connection arrives without one.
    listener_->resume();
  }
  // Drops the listener while delegate_ and accepted_, which its handler uses, still exist; by
  // declaration order delegate_ would otherwise be destroyed first.
  void TearDown() override { listener_.reset(); }

  // The first of a reply and a connection failure.
  struct Answer {
    void set(std::string text) {
      // call_once keeps only the first of the reply and the connection error; a second set_value
      // on the promise would throw.
      std::call_once(once, [&] { promise.set_value(std::move(text)); });
    }
    std::once_flag once;
    std::promise<std::string> promise;
    std::future<std::string> future = promise.get_future();
  };
  std::shared_ptr<ipc::Connection> connect() {
    auto connection = listener_->makeConnection();
    connection->setRemoteObjectInterface(EngineXPC::makeInterface());
    connection->resume();
    return connection;
  }

  // One call over `connection`: its answer, or "refused" when the connection failed instead.
  template <typename Send>
  static std::string call(const std::shared_ptr<ipc::Connection>& connection, Send send) {
    // Shared with both callbacks, so the Answer outlives this call even if a callback fires after
    // it returns.
    auto answer = std::make_shared<Answer>();
    auto proxy = EngineXPC::remoteProxy(connection, [answer](const ipc::Error&) { answer->set("refused"); });
    send(*proxy, [answer](std::string text) { answer->set(std::move(text)); });
    return answer->future.get();
  }
  // The stream's committed text, or the code of the error.
  static std::string progress(const std::shared_ptr<ipc::Connection>& connection, const std::string& id) {
    return call(connection, [&](QuorvelEngineProtocol& engine, auto done) {
      engine.streamProgressWithId(id, QuorvelEngineProtocol::TextReply(
                                          [done](std::optional<std::string> text, std::optional<ipc::Error> e) {
                                            // An open stream with nothing decoded yet answers
                                            // "text " with an empty tail.
                                            done(text ? "text " + *text : "error " + std::to_string(e->code()));
                                          }));
    });
  }
  static std::string begin(const std::shared_ptr<ipc::Connection>& connection, const std::string& id) {
    return call(connection, [&](QuorvelEngineProtocol& engine, auto done) {
      engine.beginStreamWithId(id, QuorvelEngineProtocol::ErrorReply([done](std::optional<ipc::Error> e) {
                                 done(e ? "error " + std::to_string(e->code()) : "ok");
                               }));
    });
  }

  static std::string finish(const std::shared_ptr<ipc::Connection>& connection, const std::string& id,
                            std::int64_t total) {
    return call(connection, [&](QuorvelEngineProtocol& engine, auto done) {
      engine.finishStreamWithId(id, total,
                                QuorvelEngineProtocol::TranscriptReply(
                                    [done](std::optional<TranscriptResult> result, std::optional<ipc::Error> e) {
                                      // Only success is reported, not the transcript's text.
                                      done(result ? "result" : "error " + std::to_string(e->code()));
                                    }));
    });
  }
  // One-way call: it has no reply and its errors are ignored. The payload is samples zero-valued
  // floats, samples * 4 bytes.
  static void append(const std::shared_ptr<ipc::Connection>& connection, const std::string& id, std::int64_t offset,
                     std::size_t samples) {
    auto proxy = EngineXPC::remoteProxy(connection, [](const ipc::Error&) {});
    proxy->appendStreamWithId(id, offset, Data::copying(std::vector<std::byte>(samples * sizeof(float))));
  }
  static void cancel(const std::shared_ptr<ipc::Connection>& connection, const std::string& id) {
    EngineXPC::remoteProxy(connection, [](const ipc::Error&) {})->cancelStreamWithId(id);
  }

  std::mutex acceptedMutex_;
  std::vector<std::shared_ptr<ipc::Connection>> accepted_;  // the service's ends, guarded by acceptedMutex_
  Status admission_ = Status::ok();
  std::shared_ptr<ManualDelayScheduler> idleTimers_ = std::make_shared<ManualDelayScheduler>();
  int idleExits_ = 0;
  // Declared after idleTimers_ and idleExits_, so both exist when its constructor and callback use
  // them.
  IdleExit idle_{std::chrono::minutes(10), idleTimers_, [this] { ++idleExits_; }};
  std::unique_ptr<ipc::Listener> listener_ = ipc::Listener::anonymous(EngineXPC::serviceName());
  std::unique_ptr<ServiceDelegate> delegate_;
};

TEST_F(ServiceDelegateTest, AClosedConnectionCancelsOnlyTheStreamsItOpened) {
  const auto app = connect();
  const auto other = connect();
  ASSERT_EQ(begin(app, "mine"), "ok");
  ASSERT_EQ(begin(other, "theirs"), "ok");
  other->invalidate();
  // The engine learns of the closed connection on its own; ask until it has.
  std::string theirs;
  // The loop stops at the first answer other than "text ", or after 1000 tries.
  for (int i = 0; i < 1000 && (theirs = progress(app, "theirs")) == "text "; ++i) {
  }
  // Code 7 is the stream table's answer for a stream it does not hold.
  EXPECT_EQ(theirs, "error 7");
  EXPECT_EQ(progress(app, "mine"), "text ");
}

struct StrangerCase {
  std::string name;
  // What the other connection does with the app's stream `id`, which holds 8000 samples.
  std::function<void(const std::shared_ptr<ipc::Connection>& other, const std::string& id)> act;
};

TEST_F(ServiceDelegateTest, AnotherConnectionCannotReachAStream) {
  // Each action uses the other connection on the app's stream; the one-way cancel and append can
  // only be judged by the checks after them.
  const std::vector<StrangerCase> cases = {
      {"progress", [](const auto& other, const std::string& id) { EXPECT_EQ(progress(other, id), "error 7"); }},
      {"finish", [](const auto& other, const std::string& id) { EXPECT_EQ(finish(other, id, 8000), "error 7"); }},
      {"cancel", [](const auto& other, const std::string& id) { cancel(other, id); }},
      {"append", [](const auto& other, const std::string& id) { append(other, id, 8000, 8000); }},
      {"begin the same id", [](const auto& other, const std::string& id) { EXPECT_EQ(begin(other, id), "ok"); }},
  };
  const auto app = connect();
  const auto other = connect();
  for (const StrangerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate id per case, so what an earlier case did cannot affect this one.
    const std::string id = "s " + c.name;
    ASSERT_EQ(begin(app, id), "ok");
    append(app, id, 0, 8000);
    c.act(other, id);
    // Had the other connection reached the stream, it would be gone, cancelled, longer or new.
    EXPECT_EQ(progress(other, "drain"), "error 7");
    // A total of 8000 matches only if the stream still holds exactly the app's 8000 samples. An
    // append at 8000 would make it 16000, and a fresh begin would leave it empty or missing.
    EXPECT_EQ(finish(app, id, 8000), "result");
  }
}

// Calls of the largest size wait in the socket while the work queue is busy and the connection
// holds its bound; each is still answered, over the same connection.
TEST_F(ServiceDelegateTest, AFloodOfLargestCallsKeepsWithinTheBoundAndIsAnsweredWhole) {
  const auto app = connect();
  // tenSeconds is 160000 * 4 = 640000 bytes, exactly the service's sample limit; largest is the
  // interface's maximum data size.
  const Data largest = Data::copying(std::vector<std::byte>(EngineXPC::makeInterface().maxDataBytes()));
  const Data tenSeconds = Data::copying(std::vector<std::byte>(16000 * 10 * sizeof(float)));
  std::vector<std::shared_ptr<Answer>> answers;
  // A connection failure marks every answer; the ones already answered keep their reply through
  // call_once.
  auto proxy = EngineXPC::remoteProxy(app, [&answers](const ipc::Error&) {
    for (auto& answer : answers) answer->set("failed");
  });
  // All five are sent before any answer is awaited, so they pile up while the first is being
  // worked on.
  for (const Data* pcm : {&tenSeconds, &largest, &largest, &largest, &tenSeconds}) {
    auto answer = answers.emplace_back(std::make_shared<Answer>());
    proxy->transcribeWithPcm(*pcm, QuorvelEngineProtocol::TranscriptReply(
                                       [answer](std::optional<TranscriptResult> result, std::optional<ipc::Error> e) {
                                         answer->set(result ? "result" : "error " + std::to_string(e->code()));
                                       }));
  }
  // The service here takes at most 10 s.
  const std::vector<std::string> expected = {"result", "error 5", "error 5", "error 5", "result"};
  // Answers are collected in send order; the index is printed on a mismatch.
  for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i]->future.get(), expected[i]) << i;
  const std::lock_guard lock(acceptedMutex_);
  ASSERT_EQ(accepted_.size(), 1u);
  // At most two frames of the largest size were ever pending on the service's one connection.
  EXPECT_LE(accepted_[0]->peakPendingBytes(), 2 * EngineXPC::makeInterface().maxFrameBytes());
}

TEST_F(ServiceDelegateTest, ARefusedClientNeverReachesTheService) {
  const auto app = connect();
  ASSERT_EQ(begin(app, "mine"), "ok");
  // Changed after the app connected; the app's existing connection keeps working.
  admission_ = Status(StatusCode::permissionDenied, "not the app");
  const auto stranger = connect();
  EXPECT_EQ(begin(stranger, "theirs"), "refused");
  // The stranger's begin created nothing, since the service never received it.
  EXPECT_EQ(progress(app, "theirs"), "error 7");
  EXPECT_EQ(progress(app, "mine"), "text ");
}

TEST_F(ServiceDelegateTest, TheEngineIdlesOnlyWithoutConnections) {
  const auto app = connect();
  ASSERT_EQ(begin(app, "mine"), "ok");
  // Twenty minutes, twice the idle limit, pass with a connection open and bring no exit.
  idleTimers_->advanceBy(std::chrono::minutes(20));
  EXPECT_EQ(idleExits_, 0);
  // Connected before the app closes, so the open-connection count never drops to zero.
  const auto other = connect();
  app->invalidate();
  // Once the service has dropped the stream, the closed connection has been counted too.
  std::string mine;
  for (int i = 0; i < 1000 && (mine = progress(other, "mine")) == "text "; ++i) {
  }
  ASSERT_EQ(mine, "error 7");
  // The app's connection is now counted as closed, yet the second one keeps the engine from
  // idling.
  idleTimers_->advanceBy(std::chrono::minutes(20));
  EXPECT_EQ(idleExits_, 0) << "the second connection is still open";
}

}  // namespace
}  // namespace quorvel
