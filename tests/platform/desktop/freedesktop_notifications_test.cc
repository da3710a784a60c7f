/*
 * Drives FreedesktopNotifications against a fake notification server on a private session bus,
 * with each test owning its own client connection. Notifications are kept one per key: a show for
 * a key that already has a server id asks the server to replace it, and close removes it. Replies
 * that arrive late are reconciled with any shows and closes made in the meantime. The tests also
 * cover body escaping by server capability, activation through the default action, dismissal,
 * errors and timeouts, the memory file that lets a later run close an earlier run's notifications,
 * and detecting whether any server is present.
 */
#include "platform/desktop/freedesktop_notifications.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QUuid>
#include <filesystem>
#include <memory>
#include <optional>

#include "support/desktop/dbus_session.h"
#include "support/desktop/fake_notification_daemon.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

using test::FakeNotificationDaemon;
using test::spinUntil;

// Capability lists: only the second offers body-markup, which decides whether bodies are escaped.
const QStringList kPlainServer{QStringLiteral("actions"), QStringLiteral("body")};
const QStringList kMarkupServer{QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};

class FreedesktopNotificationsTest : public testing::Test {
 protected:
  // bus_ is declared before client_, so the session exists before client_ connects to its address.
  // A fresh UUID names the connection so the destructor disconnects exactly this one.
  FreedesktopNotificationsTest()
      : name_(QUuid::createUuid().toString()),
        client_(QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), name_)) {}
  ~FreedesktopNotificationsTest() override { QDBusConnection::disconnectFromBus(name_); }

  // The second option is the desktop entry id that the first test expects in the desktop-entry
  // hint. timeoutMs bounds how long a show waits for the server, as the 300 ms case below shows.
  std::unique_ptr<FreedesktopNotifications> makeNotifications(int timeoutMs = 25'000,
                                                              std::filesystem::path memory = {}) {
    return std::make_unique<FreedesktopNotifications>(
        client_, FreedesktopNotifications::Options{"Quorvel", "local.test.quorvel", "", timeoutMs, std::move(memory)});
  }

  // Shows and waits for the server's answer.
  Status showAndWait(FreedesktopNotifications& n, const std::string& key, const std::string& body) {
    // Spins the event loop until the callback fires. If spinUntil gives up first, an internal "no
    // answer" status is returned so the caller's assertion fails instead of hanging.
    std::optional<Status> result;
    // The summary holds markup-like text so the tests can check it is never escaped.
    n.show(key, "Title <b>", body, [&](Status s) { result = s; });
    spinUntil([&] { return result.has_value(); });
    return result.value_or(Status(StatusCode::internal, "no answer"));
  }

  test::DbusSession bus_;
  QString name_;
  QDBusConnection client_;
};

TEST_F(FreedesktopNotificationsTest, OneNotificationPerKeyReplacedByTheNextWithTheAppsDesktopEntry) {
  FakeNotificationDaemon daemon(bus_.address(), kPlainServer);
  auto n = makeNotifications();
  ASSERT_TRUE(showAndWait(*n, "secure-input", "first").isOk());
  ASSERT_TRUE(showAndWait(*n, "secure-input", "second").isOk());
  ASSERT_TRUE(showAndWait(*n, "microphone", "other").isOk());
  // Three Notify calls. The second reuses the first's id because the key repeats, while the third,
  // a new key, sends 0. That leaves two notifications shown.
  ASSERT_EQ(daemon.notifyCalls.size(), 3u);
  EXPECT_EQ(daemon.notifyCalls[0].replacesId, 0u);
  EXPECT_NE(daemon.notifyCalls[1].replacesId, 0u);
  EXPECT_EQ(daemon.notifyCalls[2].replacesId, 0u);
  EXPECT_EQ(daemon.notifyCalls[0].hints.value(QStringLiteral("desktop-entry")).toString(),
            QStringLiteral("local.test.quorvel"));
  EXPECT_EQ(daemon.notifyCalls[0].actions.value(0), QStringLiteral("default"));
  ASSERT_EQ(daemon.shown.size(), 2u);
  EXPECT_EQ(daemon.shown.at(daemon.notifyCalls[1].replacesId).body, QStringLiteral("second"));
  // Capabilities are asked for once and reused by later shows.
  EXPECT_EQ(daemon.capabilityCalls, 1);
}

TEST_F(FreedesktopNotificationsTest, EscapesTheBodyOnlyForAServerThatRendersMarkup) {
  struct Case {
    QStringList capabilities;
    QString body;
  } cases[] = {
      {kMarkupServer, QStringLiteral("&lt;i&gt;Tom &amp; Jerry&lt;/i&gt; holds it")},
      {kPlainServer, QStringLiteral("<i>Tom & Jerry</i> holds it")},
  };
  // Only a server that advertises body-markup gets &, < and > sent as entities; a plain server
  // gets the text exactly as given.
  for (const Case& c : cases) {
    FakeNotificationDaemon daemon(bus_.address(), c.capabilities);
    auto n = makeNotifications();
    ASSERT_TRUE(showAndWait(*n, "secure-input", "<i>Tom & Jerry</i> holds it").isOk());
    ASSERT_EQ(daemon.notifyCalls.size(), 1u);
    EXPECT_EQ(daemon.notifyCalls[0].body, c.body);
    EXPECT_EQ(daemon.notifyCalls[0].summary, QStringLiteral("Title <b>"));  // never markup
  }
}

TEST_F(FreedesktopNotificationsTest, AClosePendingOnTheReplyClosesTheNotificationWhenItsIdArrives) {
  FakeNotificationDaemon daemon(bus_.address(), kPlainServer);
  auto n = makeNotifications();
  // With replies held, the show's id is still unknown when close is called. The close must
  // therefore wait and act once the id arrives.
  daemon.holdReplies();
  bool answered = false;
  n->show("microphone", "t", "b", [&](Status) { answered = true; });
  spinUntil([&] { return daemon.heldReplies() == 1; });
  n->close("microphone");
  daemon.releaseReplies();
  // The released reply both answers the show and triggers the deferred CloseNotification, so
  // nothing stays on screen.
  spinUntil([&] { return daemon.closeCalls.size() == 1; });
  EXPECT_TRUE(answered);
  EXPECT_TRUE(daemon.shown.empty());
}

TEST_F(FreedesktopNotificationsTest, AShowPendingOnTheReplyReplacesTheOneInFlight) {
  FakeNotificationDaemon daemon(bus_.address(), kPlainServer);
  auto n = makeNotifications();
  daemon.holdReplies();
  n->show("microphone", "t", "older", {});
  spinUntil([&] { return daemon.heldReplies() == 1; });
  // While the first reply is held, two more shows for the same key queue up. Only the newest goes
  // out once the id arrives, replacing that notification, and the overtaken show's callback must
  // never run.
  n->show("microphone", "t", "skipped", [](Status) { ADD_FAILURE() << "an overtaken show was answered"; });
  bool newest = false;
  n->show("microphone", "t", "newest", [&](Status) { newest = true; });
  daemon.releaseReplies();
  spinUntil([&] { return newest; });
  // Exactly two Notify calls: the held one and the newest.
  ASSERT_EQ(daemon.notifyCalls.size(), 2u);
  EXPECT_EQ(daemon.notifyCalls[1].replacesId, daemon.shown.begin()->first);
  ASSERT_EQ(daemon.shown.size(), 1u);
  EXPECT_EQ(daemon.shown.begin()->second.body, QStringLiteral("newest"));
}

TEST_F(FreedesktopNotificationsTest, TheDefaultActionRunsTheHandlerOnceAndNothingElseDoes) {
  FakeNotificationDaemon daemon(bus_.address(), kPlainServer);
  auto n = makeNotifications();
  std::vector<std::string> clicked;
  n->setActivationHandler([&](const std::string& key) { clicked.push_back(key); });
  ASSERT_TRUE(showAndWait(*n, "secure-input", "b").isOk());
  ASSERT_TRUE(showAndWait(*n, "microphone", "b").isOk());
  // The handler runs only for the default action on one of our own ids, and only once. A repeated
  // click, another action and an unknown id are all ignored.
  const uint secure = 1;  // the fake numbers its notifications from 1
  daemon.click(secure, QStringLiteral("default"));
  daemon.click(secure, QStringLiteral("default"));  // a server repeating itself
  daemon.click(2, QStringLiteral("other-action"));
  daemon.click(77, QStringLiteral("default"));  // another app's notification
  // A round trip after the signals: they have all arrived once this answer has.
  ASSERT_TRUE(showAndWait(*n, "other", "b").isOk());
  EXPECT_EQ(clicked, std::vector<std::string>{"secure-input"});
}

TEST_F(FreedesktopNotificationsTest, ADismissedNotificationIsForgottenAndRunsNothing) {
  FakeNotificationDaemon daemon(bus_.address(), kPlainServer);
  auto n = makeNotifications();
  int clicks = 0;
  n->setActivationHandler([&](const std::string&) { ++clicks; });
  ASSERT_TRUE(showAndWait(*n, "microphone", "b").isOk());
  // NotificationClosed for id 1 makes the object forget that key's id. The next microphone show
  // therefore replaces nothing, and close targets its new id 3, after "other" took id 2.
  daemon.dismiss(1);
  ASSERT_TRUE(showAndWait(*n, "other", "after the signal").isOk());
  ASSERT_TRUE(showAndWait(*n, "microphone", "again").isOk());
  EXPECT_EQ(daemon.notifyCalls.back().replacesId, 0u);
  n->close("microphone");
  spinUntil([&] { return daemon.closeCalls.size() == 1; });
  EXPECT_EQ(daemon.closeCalls[0], 3u);
  EXPECT_EQ(clicks, 0);
}

TEST_F(FreedesktopNotificationsTest, AnErrorOrASilentServerIsReportedAndTheNextShowStillGoesOut) {
  FakeNotificationDaemon daemon(bus_.address(), kPlainServer);
  {
    auto n = makeNotifications();
    // A D-Bus error reply becomes unavailable, and the server's error text is kept in the status
    // message.
    daemon.failWith = QStringLiteral("org.freedesktop.Notifications.Error.Broken");
    const Status refused = showAndWait(*n, "microphone", "b");
    EXPECT_EQ(refused.code(), StatusCode::unavailable);
    EXPECT_NE(refused.message().find("the fake server refused"), std::string::npos);
    daemon.failWith.clear();
    // After a failure, the next show goes out normally.
    EXPECT_TRUE(showAndWait(*n, "microphone", "b").isOk());
  }
  // With a 300 ms timeout and replies held, the show fails instead of waiting for ever.
  auto slow = makeNotifications(300);
  daemon.holdReplies();
  EXPECT_FALSE(showAndWait(*slow, "microphone", "b").isOk());
}

// A new run of the app knows no ids of its own: the ids an earlier run left in the memory file
// are closed with their keys, but only on the server that gave them, as a restarted server
// hands the same ids to other notifications.
TEST_F(FreedesktopNotificationsTest, AKeyClosedAtLaunchTakesAwayTheEarlierRunsNotificationOnItsServerOnly) {
  const test::TempDir state;
  const std::filesystem::path memory = state.path() / "quorvel" / "notifications";
  struct Case {
    const char* name;
    bool sameServer;
  };
  // Each case runs an earlier and a later instance against the same memory file.
  for (const Case& c : {Case{"same server", true}, Case{"restarted server", false}}) {
    SCOPED_TRACE(c.name);
    auto daemon = std::make_unique<FakeNotificationDaemon>(bus_.address(), kPlainServer);
    {
      auto earlier = makeNotifications(25'000, memory);
      ASSERT_TRUE(showAndWait(*earlier, "microphone", "earlier run").isOk());
      // The file appears once the earlier run has recorded the id it was given.
      spinUntil([&] { return std::filesystem::exists(memory); });
    }  // the earlier run ends with its notification on screen
    // The restarted server is a new fake that differs only in serverVersion. Another program then
    // takes the id the earlier run had.
    if (!c.sameServer) {
      daemon.reset();
      daemon = std::make_unique<FakeNotificationDaemon>(bus_.address(), kPlainServer);
      daemon->serverVersion = QStringLiteral("2");
      // Another program's notification, under the id the earlier run had.
      ASSERT_TRUE(showAndWait(*makeNotifications(), "other", "not ours").isOk());
    }
    const std::size_t onScreen = daemon->shown.size();
    ASSERT_EQ(onScreen, 1u);
    auto later = makeNotifications(25'000, memory);
    // microphone has a remembered id and secure-input has none. In both cases the memory file is
    // removed afterwards.
    later->close("microphone");
    later->close("secure-input");
    spinUntil([&] { return !std::filesystem::exists(memory); });
    // On the same server, exactly one CloseNotification takes the earlier notification away. After
    // a restart no close is sent, so the other program's notification stays.
    if (c.sameServer) {
      spinUntil([&] { return daemon->shown.empty(); });
      EXPECT_EQ(daemon->closeCalls.size(), 1u);
    } else {
      EXPECT_TRUE(daemon->closeCalls.empty());
      EXPECT_EQ(daemon->shown.size(), onScreen);
    }
  }
}

TEST_F(FreedesktopNotificationsTest, AllowedOnlyWhileAServerOwnsTheName) {
  // No fake daemon exists yet, so nothing owns the notifications name and the answer is false.
  // Once one is created, the same object answers true.
  auto n = makeNotifications();
  std::optional<bool> allowed;
  n->checkAllowed([&](bool a) { allowed = a; });
  spinUntil([&] { return allowed.has_value(); });
  EXPECT_EQ(allowed, false);
  FakeNotificationDaemon daemon(bus_.address(), kPlainServer);
  allowed.reset();
  n->checkAllowed([&](bool a) { allowed = a; });
  spinUntil([&] { return allowed.has_value(); });
  EXPECT_EQ(allowed, true);
}

}  // namespace
}  // namespace quorvel
