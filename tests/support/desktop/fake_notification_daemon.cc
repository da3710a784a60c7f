/*
 * Serves the notification interface on a private bus for tests. The constructor opens a connection
 * of its own, exports the scriptable slots at the standard path and claims the service name; the
 * destructor undoes this in reverse. Notify records each call, then either answers with an error,
 * keeps a delayed reply for releaseReplies, or answers with an id at once. click and dismiss stand
 * in for the user by sending signals and dropping the id from shown.
 */
#include "support/desktop/fake_notification_daemon.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QUuid>

namespace quorvel::test {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

}  // namespace

// Each turn runs pending events for at most 10 ms, so replies and signals get delivered between
// checks of done.
bool spinUntil(const std::function<bool()>& done) {
  QDeadlineTimer guard(20'000);  // a bound on a broken run, not a timing
  while (!done()) {
    if (guard.hasExpired()) {
      ADD_FAILURE() << "timed out";
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// A fresh UUID names the connection, so each daemon has its own and the destructor drops exactly
// that one.
FakeNotificationDaemon::FakeNotificationDaemon(const std::string& busAddress, QStringList capabilities)
    : connectionName_(QUuid::createUuid().toString()),
      bus_(QDBusConnection::connectToBus(QString::fromStdString(busAddress), connectionName_)),
      capabilities_(std::move(capabilities)) {
  EXPECT_TRUE(bus_.registerObject(kPath, this, QDBusConnection::ExportScriptableSlots));
  EXPECT_TRUE(bus_.registerService(kService));
}

FakeNotificationDaemon::~FakeNotificationDaemon() {
  bus_.unregisterService(kService);
  bus_.unregisterObject(kPath);
  QDBusConnection::disconnectFromBus(connectionName_);
}

void FakeNotificationDaemon::releaseReplies() {
  holding_ = false;
  auto held = std::move(held_);
  // A moved-from vector is only valid, not surely empty, hence the clear before sending.
  held_.clear();
  for (QDBusMessage& reply : held) bus_.send(reply);
}

void FakeNotificationDaemon::click(uint id, const QString& action) {
  emitSignal(QStringLiteral("ActionInvoked"), {id, action});
  // Reason 2 here; CloseNotification sends 3.
  emitSignal(QStringLiteral("NotificationClosed"), {id, 2u});
  shown.erase(id);
}

void FakeNotificationDaemon::dismiss(uint id) {
  emitSignal(QStringLiteral("NotificationClosed"), {id, 2u});
  shown.erase(id);
}

QStringList FakeNotificationDaemon::GetCapabilities() {
  ++capabilityCalls;
  return capabilities_;
}

uint FakeNotificationDaemon::Notify(const QString& /*appName*/, uint replacesId, const QString& /*icon*/,
                                    const QString& summary, const QString& body,
                                    const QStringList& actions, const QVariantMap& hints,
                                    int /*timeout*/, const QDBusMessage& message) {
  Notification n{replacesId, summary, body, actions, hints};
  notifyCalls.push_back(n);
  // A refused call is still recorded in notifyCalls, but nothing enters shown and no id is used
  // up.
  if (!failWith.isEmpty()) {
    message.setDelayedReply(true);
    bus_.send(message.createErrorReply(failWith, QStringLiteral("the fake server refused")));
    return 0;
  }
  // An id is reused only while replacesId is still shown: with nextId_ at 4, replacing shown id 2
  // answers 2, but replacing closed id 2 answers 4.
  const uint id = replacesId != 0 && shown.count(replacesId) != 0 ? replacesId : nextId_++;
  shown[id] = n;
  // The reply is built now with the id and sent later; with a delayed reply set, the returned id
  // is not sent by QtDBus.
  if (holding_) {
    message.setDelayedReply(true);
    held_.push_back(message.createReply(id));
  }
  return id;
}

void FakeNotificationDaemon::CloseNotification(uint id) {
  closeCalls.push_back(id);
  // The signal goes out only for an id on screen; closing an unknown id is just recorded.
  if (shown.erase(id) != 0) emitSignal(QStringLiteral("NotificationClosed"), {id, 3u});
}

QString FakeNotificationDaemon::GetServerInformation(QString& vendor, QString& version, QString& spec) {
  vendor = QStringLiteral("test");
  version = serverVersion;
  spec = QStringLiteral("1.2");
  return QStringLiteral("fake");
}

void FakeNotificationDaemon::emitSignal(const QString& name, const QVariantList& args) {
  QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, name);
  signal.setArguments(args);
  bus_.send(signal);
}

}  // namespace quorvel::test
