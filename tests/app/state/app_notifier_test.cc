/*
 * Tests AppNotifier, which turns per-topic post and remove calls into requests on a
 * NotificationServer. FakeServer records every allowance request, shown notification and close so
 * a test can answer each by hand, and ManualScheduler decides when the notifier's deferred work
 * runs. The tests pin this order: a post queues work on the scheduler, that turn asks the server
 * whether notifications are allowed, and only the answer leads to a show or a log line. Across
 * posts and removes of one topic, only the newest one counts when the answer comes. A last test
 * runs the same path against a real session bus that has no notification server.
 */
#include "app/state/app_notifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QUuid>
#include <deque>

#include "app/support/manual_scheduler.h"
#include "platform/desktop/freedesktop_notifications.h"
#include "platform/desktop/notification_server.h"
#include "support/desktop/dbus_session.h"

namespace quorvel {
namespace {

using Topic = AppNotifier::Topic;

// A server whose answers the test gives by hand.
class FakeServer final : public NotificationServer {
 public:
  // Pending allowance callbacks in the order they were asked; answerAll drains them front to back.
  std::deque<std::function<void(bool)>> askers;
  std::vector<std::string> shown;  // "key:title:body"
  // Kept at the same index as shown, so a test can finish a given show with a Status of its
  // choice.
  std::vector<Done> dones;
  std::vector<std::string> closed;
  // Stays empty until the notifier calls setActivationHandler; the click test asserts it was set.
  std::function<void(const std::string&)> activate;

  void checkAllowed(std::function<void(bool)> answer) override { askers.push_back(std::move(answer)); }
  void show(const std::string& key, const std::string& title, const std::string& body, Done done) override {
    shown.push_back(key + ":" + title + ":" + body);
    dones.push_back(std::move(done));
  }
  void close(const std::string& key) override { closed.push_back(key); }
  void setActivationHandler(std::function<void(const std::string&)> handler) override {
    activate = std::move(handler);
  }

  void answerAll(bool allowed) {
    while (!askers.empty()) {
      // The callback is moved out and popped before it is called, so an answer that asks again
      // pushes onto a deque nobody is holding into, and the while loop answers that new request
      // too.
      auto answer = std::move(askers.front());
      askers.pop_front();
      answer(allowed);
    }
  }
};

class LogCapture {
 public:
  // While alive, routes logger output here and keeps only "notifications" messages; the destructor
  // restores the default sink with an empty function.
  LogCapture() {
    Logger::setSinkForTesting([this](const LogRecord& r) {
      if (r.category == "notifications") lines.push_back(r.message);
    });
  }
  ~LogCapture() { Logger::setSinkForTesting({}); }
  std::vector<std::string> lines;
};

class AppNotifierTest : public testing::Test {
 protected:
  AppNotifierTest() {
    auto fake = std::make_unique<FakeServer>();
    server_ = fake.get();
    // The fake is moved into the notifier, and server_ keeps a non-owning pointer to it.
    notifier_ = std::make_unique<AppNotifier>(scheduler_, std::move(fake));
    notifier_->install();
    // The install test shows that install() closes every topic, so those closes are cleared here
    // to keep them out of each test's expectations.
    server_->closed.clear();
  }

  // Declared first so it is built before the notifier and destroyed after it, which means it
  // catches everything the notifier logs, including during its destruction.
  LogCapture log_;
  // Declared before notifier_, so the scheduler the notifier is given outlives it.
  ManualScheduler scheduler_;
  FakeServer* server_;  // owned by the notifier
  std::unique_ptr<AppNotifier> notifier_;
};

TEST(AppNotifierTopic, RawValuesAndOnlyExactStringsMakeTopics) {
  EXPECT_EQ(AppNotifier::rawValue(Topic::secureInput), "secure-input");
  EXPECT_EQ(AppNotifier::rawValue(Topic::microphone), "microphone");
  EXPECT_EQ(AppNotifier::topic("microphone"), Topic::microphone);
  // Each string differs from a valid value only in case, separator, emptiness or a trailing space;
  // topic() accepts exact matches only.
  for (const char* raw : {"Microphone", "secure_input", "", "microphone "}) {
    EXPECT_EQ(AppNotifier::topic(raw), std::nullopt) << raw;
  }
}

// Each row: what happens to the topic before the server's allowance arrives, and what shows.
TEST_F(AppNotifierTest, TheNewestPostOrRemoveOfATopicWins) {
  // steps runs before the scheduler turn and before any answer; shown and closed are the server
  // records expected afterwards.
  struct Case {
    const char* name;
    std::function<void(AppNotifier&, ManualScheduler&)> steps;
    std::vector<std::string> shown;
    std::vector<std::string> closed;
  } cases[] = {
      {"one post",
       [](AppNotifier& n, ManualScheduler&) { n.post(Topic::microphone, "T", "B"); },
       {"microphone:T:B"}, {}},
      {"two posts while the allowance is read",
       [](AppNotifier& n, ManualScheduler& s) {
         n.post(Topic::microphone, "T", "first");
         // Running the turn in between makes the first post ask the server before the second
         // arrives, so two answers come and only the second body shows.
         s.runPending();
         n.post(Topic::microphone, "T", "second");
       },
       {"microphone:T:second"}, {}},
      {"post then remove before the answer",
       [](AppNotifier& n, ManualScheduler&) {
         n.post(Topic::secureInput, "T", "B");
         // The remove outdates the pending post, so the later allowed answer shows nothing and
         // only the close is recorded.
         n.remove(Topic::secureInput);
       },
       {}, {"secure-input"}},
      {"the generations are per topic",
       [](AppNotifier& n, ManualScheduler&) {
         n.post(Topic::secureInput, "S", "B");
         n.post(Topic::microphone, "M", "B");
       },
       {"secure-input:S:B", "microphone:M:B"}, {}},
      {"remove of the other topic leaves the post",
       [](AppNotifier& n, ManualScheduler&) {
         n.post(Topic::secureInput, "S", "B");
         // Removing a topic that was never posted still sends a close for that topic.
         n.remove(Topic::microphone);
       },
       {"secure-input:S:B"}, {"microphone"}},
  };
  // One notifier serves every case; each case clears the records, runs the turn and answers all
  // requests, so no pending work carries over to the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->shown.clear();
    server_->closed.clear();
    c.steps(*notifier_, scheduler_);
    scheduler_.runPending();
    server_->answerAll(true);
    EXPECT_EQ(server_->shown, c.shown);
    EXPECT_EQ(server_->closed, c.closed);
  }
  // No case fails a show (dones are never called) and every answer is allowed, so nothing is
  // logged.
  EXPECT_TRUE(log_.lines.empty());
}

TEST_F(AppNotifierTest, ThePostWaitsForTheNextTurnBeforeAskingTheServer) {
  notifier_->post(Topic::microphone, "T", "B");
  EXPECT_TRUE(server_->askers.empty());
  scheduler_.runPending();
  EXPECT_EQ(server_->askers.size(), 1u);
}

// Both posts are refused; the outdated first post still logs its own line, so the refusal log does
// not depend on which post is newest.
TEST_F(AppNotifierTest, NotAllowedLogsOneLinePerPostEvenWhenStale) {
  notifier_->post(Topic::secureInput, "T", "B");
  notifier_->post(Topic::secureInput, "T", "B");
  scheduler_.runPending();
  server_->answerAll(false);
  EXPECT_TRUE(server_->shown.empty());
  EXPECT_THAT(log_.lines, testing::ElementsAre("notifications are not allowed: secure-input stays in the HUD",
                                               "notifications are not allowed: secure-input stays in the HUD"));
}

TEST_F(AppNotifierTest, AFailedShowLogsTheErrorAndSuccessLogsNothing) {
  notifier_->post(Topic::microphone, "T", "B");
  notifier_->post(Topic::secureInput, "T", "B");
  scheduler_.runPending();
  server_->answerAll(true);
  ASSERT_EQ(server_->dones.size(), 2u);
  // The failed show logs its Status message after a fixed prefix; the ok Status adds no line.
  server_->dones[0](Status(StatusCode::unavailable, "The name is not activatable"));
  server_->dones[1](Status::ok());
  EXPECT_THAT(log_.lines, testing::ElementsAre("notification not posted: The name is not activatable"));
}

TEST_F(AppNotifierTest, AClickRunsTheTopicsHandlerAndUnknownKeysNothing) {
  int secure = 0;
  // handlers maps a topic to a callback; the server's activation handler gets the topic's raw
  // value as its key.
  notifier_->handlers[Topic::secureInput] = [&] { ++secure; };
  ASSERT_TRUE(server_->activate);
  server_->activate("secure-input");
  // "microphone" names a topic with no handler and "elsewhere" names no topic; the test expects
  // both to run nothing.
  server_->activate("microphone");  // no handler
  server_->activate("elsewhere");
  EXPECT_EQ(secure, 1);
}

TEST_F(AppNotifierTest, PostersActForTheirTopicAndOutliveTheNotifierHarmlessly) {
  // A poster is bound to one topic; a post followed by a remove in the same turn leaves only the
  // close.
  auto poster = notifier_->poster(Topic::secureInput);
  poster->post("T", "B");
  poster->remove();
  scheduler_.runPending();
  server_->answerAll(true);
  EXPECT_TRUE(server_->shown.empty());
  EXPECT_EQ(server_->closed, std::vector<std::string>{"secure-input"});
  // A post is queued, and then the notifier is destroyed before its turn runs; the turn and later
  // poster calls must not reach the destroyed notifier.
  poster->post("T", "later");
  notifier_.reset();
  scheduler_.runPending();  // the notifier is gone: the queued post does nothing
  poster->post("T", "after");
  poster->remove();
}

TEST_F(AppNotifierTest, InstallTakesAwayEveryTopicInCaseOrder) {
  auto fake = std::make_unique<FakeServer>();
  FakeServer* server = fake.get();
  // A second notifier on the shared scheduler, so its install closes are not cleared the way the
  // fixture clears its own.
  AppNotifier notifier(scheduler_, std::move(fake));
  notifier.install();
  EXPECT_EQ(server->closed, (std::vector<std::string>{"secure-input", "microphone"}));
}

// The real server path: with nobody serving notifications on the bus, a post only logs and
// the app goes on.
TEST(AppNotifierOnABus, WithoutANotificationServerAPostLogsThatItStaysInTheHud) {
  // A private session bus; the random connection name lets disconnectFromBus below drop exactly
  // this connection.
  test::DbusSession bus;
  const QString name = QUuid::createUuid().toString();
  {
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name);
    LogCapture log;
    ManualScheduler scheduler;
    AppNotifier notifier(scheduler, std::make_unique<FreedesktopNotifications>(
                                        connection, FreedesktopNotifications::Options{"Quorvel", "local.test", "", 5000}));
    notifier.install();
    notifier.post(Topic::microphone, "T", "B");
    scheduler.runPending();
    // The refusal arrives through the Qt event loop, so events are processed in 10 ms slices until
    // a line is logged or 20 seconds pass.
    QDeadlineTimer guard(20'000);
    while (log.lines.empty() && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_THAT(log.lines, testing::ElementsAre("notifications are not allowed: microphone stays in the HUD"));
  }
  // Runs after the inner scope, so the notifier and the connection object are already destroyed.
  QDBusConnection::disconnectFromBus(name);
}

}  // namespace
}  // namespace quorvel
