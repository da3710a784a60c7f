/*
 * Tests Connection end to end over an anonymous Listener named test.service, with TestService
 * behind it unless a test puts another exported object in exported_. SetUp installs an accept
 * handler that configures each service-side connection from the fixture's flags, records the first
 * accepted id and keeps the service ends; connect builds unresumed client ends whose interruption
 * and invalidation handlers feed HandlerProbes. Flags such as refuseClients_, peerCheck_ and
 * exported_ must be set before connect, since the handler reads them when the service accepts.
 * Call and drain carry out calls and wait for their outcomes.
 */
#include "platform/ipc/connection.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ipc_test_util.h"
#include "platform/ipc/listener.h"
#include "platform/ipc/value.h"
#include "platform/log/logger.h"
#include "test_service.h"

namespace quorvel::ipc::test {
namespace {

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = Listener::anonymous("test.service");
    listener_->setAcceptHandler([this](Connection& c) {
      c.setExportedInterface(makeTestInterface());
      c.setExportedObject(service_);
      c.setInvalidationHandler(serviceEnded_.handler());
      // This check refuses every peer, so the service end is invalidated before any call is
      // dispatched.
      if (refuseClients_) c.setPeerCheck([](int) { return Status(StatusCode::permissionDenied, "not our app"); });
      if (peerCheck_) c.setPeerCheck(peerCheck_);
      // Installed after service_, replacing it for the tests that set exported_.
      if (exported_) c.setExportedObject(exported_);
      std::lock_guard lock(acceptedMutex_);
      // Keeping the shared_ptr lets tests inspect the service end afterwards, for example its
      // peakPendingBytes.
      if (keepAccepted_) accepted_.push_back(c.shared_from_this());
      Connection::Id none = 0;
      // The compare-and-exchange succeeds only while the id is 0, so only the first accepted
      // connection's id is recorded.
      serviceId_.compare_exchange_strong(none, c.id());
      return true;
    });
    listener_->resume();
  }

  std::shared_ptr<Connection> connect() {
    // The connection is not resumed here; tests may queue sends first or install a peer check
    // before calling resume.
    auto c = listener_->makeConnection();
    c->setRemoteObjectInterface(makeTestInterface());
    c->setInterruptionHandler(interrupted_.handler());
    c->setInvalidationHandler(invalidated_.handler());
    return c;
  }

  std::shared_ptr<TestService> service_ = std::make_shared<TestService>();
  HandlerProbe serviceEnded_;
  HandlerProbe interrupted_;
  HandlerProbe invalidated_;
  std::atomic<Connection::Id> serviceId_{0};
  bool refuseClients_ = false;
  PeerCheck peerCheck_;
  std::shared_ptr<ExportedObject> exported_;  // instead of service_
  std::mutex acceptedMutex_;
  std::vector<std::shared_ptr<Connection>> accepted_;  // the service's ends, guarded by acceptedMutex_
  bool keepAccepted_ = true;                           // guarded by acceptedMutex_
  // Last, so that its thread (which runs the accept handler above) stops first.
  std::unique_ptr<Listener> listener_;
};

TEST_F(ConnectionTest, RepliesArriveIntact) {
  auto c = connect();
  c->resume();
  // Round-trips text holding non-ASCII bytes; the second reply value is expected to be null here.
  Outcome text = Call(*c, kEcho, {Value::ofString("Grüße, \xF0\x9F\x8E\xA4")}).outcome();
  ASSERT_TRUE(text.replied);
  EXPECT_EQ(*text.values[0].asString(), "Grüße, \xF0\x9F\x8E\xA4");
  EXPECT_TRUE(text.values[1].isNull());

  // Bytes 0 and 255 check that binary data passes through unchanged.
  const std::vector<std::byte> bytes{std::byte{1}, std::byte{0}, std::byte{255}};
  Outcome data = Call(*c, kEchoData, {Value::ofData(Data::copying(bytes))}).outcome();
  ASSERT_TRUE(data.replied);
  auto back = data.values[0].asData()->bytes();
  EXPECT_EQ(std::vector<std::byte>(back.begin(), back.end()), bytes);
  c->invalidate();
}

TEST_F(ConnectionTest, MessagesSentBeforeResumeLeaveInOrder) {
  auto c = connect();
  constexpr int kAppends = 10000;
  // Half of the 10000 appends are queued before resume and half sent after, so queued and live
  // sends must keep one order.
  for (int i = 0; i < kAppends / 2; ++i) c->send(kAppend, {Value::ofInt64(i)});
  c->resume();
  for (int i = kAppends / 2; i < kAppends; ++i) c->send(kAppend, {Value::ofInt64(i)});
  Outcome count = Call(*c, kCount).outcome();
  ASSERT_TRUE(count.replied);
  EXPECT_EQ(count.values[0].asNumber()->int64Value(), kAppends);
  // Both values of the count reply are expected to equal 10000.
  EXPECT_EQ(count.values[1].asNumber()->int64Value(), kAppends);
  c->invalidate();
}

// Calls sent without waiting leave in gathered writes that fill the socket: each payload must
// still come back whole, in its own reply.
TEST_F(ConnectionTest, BurstOfDataCallsKeepsEachPayloadWithItsReply) {
  auto c = connect();
  c->resume();
  std::vector<std::vector<std::byte>> payloads;
  std::vector<Call> calls;
  for (std::size_t i = 0; i < 48; ++i) {
    // Payload sizes run from 1 to 1 + 47*1531 = 71958 bytes, and the i*7 + j pattern differs per
    // call, so a payload returned with the wrong reply would not match.
    std::vector<std::byte>& payload = payloads.emplace_back(1 + i * 1531);
    for (std::size_t j = 0; j < payload.size(); ++j) payload[j] = static_cast<std::byte>(i * 7 + j);
    calls.emplace_back(*c, kEchoData, std::vector<Value>{Value::ofData(Data::copying(payload))});
  }
  for (std::size_t i = 0; i < calls.size(); ++i) {
    Outcome echoed = calls[i].outcome();
    ASSERT_TRUE(echoed.replied) << i << ": " << echoed.error;
    auto back = echoed.values[0].asData()->bytes();
    EXPECT_EQ(std::vector<std::byte>(back.begin(), back.end()), payloads[i]) << i;
  }
  c->invalidate();
}

// Senders write from their own threads when nothing waits to be written; a frame larger than
// the socket takes at once must still leave whole, before any other sender's frame.
TEST_F(ConnectionTest, FramesFromManyThreadsLeaveWholeWhenTheSocketTakesPartOfOne) {
  auto c = connect();
  c->resume();
  // Waits for one reply, so the connection is open before the senders start.
  drain(*c);  // open, so that the senders below write directly
  // Larger than a socket's default buffer (about 208 KiB); all replies together within what a
  // connection holds of received frames.
  constexpr std::size_t kThreads = 3, kCallsEach = 2, kBytes = 300 * 1024;
  auto payload = [](std::size_t thread, std::size_t call) {
    std::vector<std::byte> bytes(kBytes);
    // The byte value changes every 4093 bytes and is offset by thread and call, so a frame
    // interleaved with another or cut short would not compare equal.
    for (std::size_t j = 0; j < bytes.size(); ++j) bytes[j] = static_cast<std::byte>(thread * 31 + call * 7 + j / 4093);
    return bytes;
  };
  std::vector<std::vector<std::unique_ptr<Call>>> calls(kThreads);
  std::vector<std::thread> senders;
  for (std::size_t t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (std::size_t i = 0; i < kCallsEach; ++i) {
        // Each thread sends one append before each echo, so the count afterwards must be 3*2 = 6.
        c->send(kAppend, {Value::ofInt64(static_cast<std::int64_t>(t * kCallsEach + i))});
        calls[t].push_back(std::make_unique<Call>(*c, kEchoData, std::vector<Value>{Value::ofData(Data::copying(payload(t, i)))}));
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  for (std::size_t t = 0; t < kThreads; ++t) {
    for (std::size_t i = 0; i < kCallsEach; ++i) {
      const Outcome echoed = calls[t][i]->outcome();
      ASSERT_TRUE(echoed.replied) << t << "/" << i << ": " << echoed.error;
      auto back = echoed.values[0].asData()->bytes();
      EXPECT_TRUE(std::vector<std::byte>(back.begin(), back.end()) == payload(t, i)) << t << "/" << i;
    }
  }
  Outcome count = Call(*c, kCount).outcome();
  ASSERT_TRUE(count.replied);
  EXPECT_EQ(count.values[0].asNumber()->int64Value(), static_cast<std::int64_t>(kThreads * kCallsEach));
  // A frame split across partial socket writes must not end the connection.
  EXPECT_EQ(invalidated_.count(), 0);
  c->invalidate();
}

TEST_F(ConnectionTest, CurrentNamesTheDispatchingConnection) {
  auto c = connect();
  c->resume();
  Outcome current = Call(*c, kCurrent).outcome();
  ASSERT_TRUE(current.replied);
  // kCurrent answers with the id of the service end dispatching it, which matches the id the
  // accept handler recorded.
  EXPECT_EQ(current.values[0].asNumber()->uint64Value(), serviceId_.load());
  // Outside a dispatch no connection is current.
  EXPECT_FALSE(Connection::current().has_value());
  // Each connection made from the listener gets a distinct id.
  EXPECT_NE(c->id(), listener_->makeConnection()->id());
  c->invalidate();
}

TEST_F(ConnectionTest, InvalidateFailsPendingRepliesOnceAndRunsItsHandlerOnce) {
  auto c = connect();
  c->resume();
  Call first(*c, kHold), second(*c, kHold);
  // The service holds both replies once count: has been answered after them.
  ASSERT_TRUE(Call(*c, kCount).outcome().replied);
  c->invalidate();
  // A second invalidate must change nothing: each pending reply fails once and the invalidation
  // handler runs once.
  c->invalidate();
  const std::string invalidated = "The connection to service named test.service was invalidated.";
  EXPECT_EQ(first.outcome().error, invalidated);
  EXPECT_EQ(second.outcome().error, invalidated);
  // A call sent after invalidation fails with the same message instead of being sent.
  EXPECT_EQ(Call(*c, kEcho, {Value::ofString("late")}).outcome().error, invalidated);
  EXPECT_EQ(first.runs->load(), 1);
  EXPECT_EQ(second.runs->load(), 1);
  EXPECT_EQ(invalidated_.count(), 1);
  EXPECT_EQ(interrupted_.count(), 0);
  // The service end learns of the invalidation as well.
  serviceEnded_.wait();
}

TEST_F(ConnectionTest, ServiceGoingAwayInterruptsEveryPendingReply) {
  auto c = connect();
  c->resume();
  std::vector<std::unique_ptr<Call>> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<Call>(*c, kHold));
  ASSERT_TRUE(Call(*c, kCount).outcome().replied);
  // Ending the listener cuts the service side, which interrupts the client rather than
  // invalidating it.
  listener_->invalidate();
  interrupted_.wait();
  for (auto& call : held) {
    EXPECT_EQ(call->outcome().error, "The connection to service named test.service was interrupted.");
  }
  c->invalidate();
  invalidated_.wait();
  // After invalidation the drain's call fails on the connection's thread after any late handler,
  // so the run counts below are final.
  drain(*c);
  for (auto& call : held) EXPECT_EQ(call->runs->load(), 1);
  EXPECT_EQ(interrupted_.count(), 1);
  EXPECT_EQ(invalidated_.count(), 1);
}

TEST_F(ConnectionTest, ReplyOfAnotherClassFailsTheCallAndInvalidates) {
  auto c = connect();
  c->resume();
  Call held(*c, kHold);
  // A reply whose values have an unexpected class fails that call and invalidates the connection,
  // which also fails the held call.
  EXPECT_EQ(Call(*c, kWrongType).outcome().error, "The reply from the service was invalid.");
  invalidated_.wait();
  EXPECT_EQ(held.outcome().error, "The connection to service named test.service was invalidated.");
}

// The service refuses this client, so the echo below must fail without ever reaching TestService.
TEST_F(ConnectionTest, RefusedClientIsInvalidatedWithoutAnyCallDelivered) {
  refuseClients_ = true;
  auto c = connect();
  c->resume();
  Call append(*c, kEcho, {Value::ofString("x")});
  EXPECT_EQ(append.outcome().error, "The connection to service named test.service was invalidated.");
  invalidated_.wait();
  serviceEnded_.wait();
  EXPECT_EQ(interrupted_.count(), 0);
}

TEST_F(ConnectionTest, ARefusalIsLoggedOnce) {
  std::mutex mutex;
  std::vector<std::string> lines;
  // The sink keeps only records mentioning the refusal reason, guarded by the mutex because
  // records may come from the listener's thread.
  Logger::setSinkForTesting([&](const LogRecord& record) {
    std::lock_guard lock(mutex);
    if (record.message.find("not our app") != std::string::npos) lines.push_back(record.message);
  });
  refuseClients_ = true;
  auto c = connect();
  c->resume();
  invalidated_.wait();
  serviceEnded_.wait();
  // The sink captures locals by reference, so it is cleared before they go out of scope.
  Logger::setSinkForTesting({});
  EXPECT_EQ(lines, std::vector<std::string>{"peer of test.service refused: not our app"});
}

TEST_F(ConnectionTest, ASlowAdmissionHoldsUpNoOtherConnection) {
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  auto first = std::make_shared<std::atomic<bool>>(true);
  // Only the first admission, claimed by exchange on the shared flag, blocks until released; later
  // connections pass at once.
  peerCheck_ = [&started, released, first](int) {
    if (first->exchange(false)) {
      started.set_value();
      released.wait();
    }
    return Status::ok();
  };
  auto slow = connect();
  slow->resume();
  Call waiting(*slow, kEcho, {Value::ofString("slow")});
  started.get_future().wait();
  auto quick = connect();
  quick->resume();
  // The quick client is answered while the first admission is still blocked, so admissions do not
  // wait on one another.
  EXPECT_EQ(*Call(*quick, kEcho, {Value::ofString("quick")}).outcome().values[0].asString(), "quick");
  // The slow call is still pending, confirming it was held until release.
  EXPECT_EQ(waiting.future.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(*waiting.outcome().values[0].asString(), "slow");
  slow->invalidate();
  quick->invalidate();
}

// Holds every call it gets, as a busy work queue would, until let go; then echoes them all.
class BusyService final : public ExportedObject {
 public:
  // While busy, each call is held and counted, and waiters are woken; otherwise the first argument
  // is echoed at once.
  void dispatch(IncomingCall call) override {
    std::unique_lock lock(mutex_);
    if (busy_) {
      held_.push_back(std::move(call));
      ++arrived_;
      changed_.notify_all();
      return;
    }
    lock.unlock();
    call.reply->send({call.arguments[0]});
  }
  // Blocks until at least n calls have arrived since construction.
  void waitForCalls(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_ >= n; });
  }
  void letGo() {
    std::vector<IncomingCall> held;
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
      // The held calls are swapped out under the lock and answered outside it, so no reply is sent
      // while mutex_ is held, and busy_ false lets later calls be echoed directly.
      held.swap(held_);
    }
    for (IncomingCall& call : held) call.reply->send({call.arguments[0]});
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool busy_ = true;
  std::size_t arrived_ = 0;
  std::vector<IncomingCall> held_;
};

TEST_F(ConnectionTest, AFloodOfLargestCallsWaitsWithinTheBoundWhileTheServiceIsBusy) {
  auto busy = std::make_shared<BusyService>();
  exported_ = busy;
  auto c = connect();
  c->resume();
  const std::size_t frame = makeTestInterface().maxFrameBytes();
  const Data largest = Data::copying(std::vector<std::byte>(kTestMaxDataBytes, std::byte{5}));
  std::vector<std::unique_ptr<Call>> calls;
  // Twelve calls of the largest allowed data are sent while the service holds every call.
  for (int i = 0; i < 12; ++i) calls.push_back(std::make_unique<Call>(*c, kEchoData, std::vector<Value>{Value::ofData(largest)}));
  // Two largest frames fit the bound; the third waits in the socket until they are let go.
  busy->waitForCalls(2);
  busy->letGo();
  for (auto& call : calls) {
    const Outcome echoed = call->outcome();
    ASSERT_TRUE(echoed.replied) << echoed.error;
    EXPECT_EQ(echoed.values[0].asData()->size(), kTestMaxDataBytes);
  }
  std::lock_guard lock(acceptedMutex_);
  ASSERT_EQ(accepted_.size(), 1u);
  // The service end's pending bytes must peak between one and two frames, so reading stopped at
  // the bound instead of taking all twelve frames.
  EXPECT_LE(accepted_[0]->peakPendingBytes(), 2 * frame);
  EXPECT_GE(accepted_[0]->peakPendingBytes(), frame);
  c->invalidate();
}

// While reading waits for room, nothing of the connection's own I/O is pending: it must stay
// open all the same, with no one else holding it.
TEST_F(ConnectionTest, AConnectionWaitingForRoomStaysOpen) {
  auto busy = std::make_shared<BusyService>();
  exported_ = busy;
  {
    std::lock_guard lock(acceptedMutex_);
    // The fixture keeps no service end, so nothing outside the connection holds it while it waits
    // for room.
    keepAccepted_ = false;
  }
  auto c = connect();
  c->resume();
  const Data largest = Data::copying(std::vector<std::byte>(kTestMaxDataBytes));
  std::vector<std::unique_ptr<Call>> calls;
  for (int i = 0; i < 4; ++i) calls.push_back(std::make_unique<Call>(*c, kEchoData, std::vector<Value>{Value::ofData(largest)}));
  busy->waitForCalls(2);
  busy->letGo();
  for (auto& call : calls) {
    const Outcome echoed = call->outcome();
    EXPECT_TRUE(echoed.replied) << echoed.error;
  }
  // The client must not be interrupted, showing the service end stayed open while it waited.
  EXPECT_EQ(interrupted_.count(), 0);
  c->invalidate();
}

TEST_F(ConnectionTest, ClientRefusingTheServiceSendsNothing) {
  auto c = connect();
  // The client refuses the service, so the append queued before resume must never be sent.
  c->setPeerCheck([](int) { return Status(StatusCode::permissionDenied, "not our engine"); });
  c->send(kAppend, {Value::ofInt64(0)});
  c->resume();
  EXPECT_EQ(Call(*c, kEcho, {Value::ofString("x")}).outcome().error,
            "The connection to service named test.service was invalidated: its peer does not satisfy the code signing "
            "requirement.");
  invalidated_.wait();
  auto d = connect();
  d->resume();
  // The count comes from the shared TestService through a new connection; 0 shows the refused
  // client's append never arrived.
  EXPECT_EQ(Call(*d, kCount).outcome().values[0].asNumber()->int64Value(), 0);
  d->invalidate();
}

TEST_F(ConnectionTest, DroppingAnUnresumedConnectionFailsItsQueuedReplies) {
  std::unique_ptr<Call> call;
  {
    auto c = connect();
    // The client end is dropped without ever being resumed, and its queued call must still get a
    // failure.
    call = std::make_unique<Call>(*c, kEcho, std::vector<Value>{Value::ofString("x")});
  }
  EXPECT_EQ(call->outcome().error, "The connection to service named test.service was invalidated.");
  invalidated_.wait();
}

}  // namespace
}  // namespace quorvel::ipc::test
