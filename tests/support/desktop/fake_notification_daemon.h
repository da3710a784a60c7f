#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quorvel::test {

// Turns the Qt event loop until `done` holds; fails the test instead of hanging.
bool spinUntil(const std::function<bool()>& done);

// A notification server for tests on a private bus: records every call, shows notifications
// by id, holds its Notify replies or fails them on request, and plays the user's clicks.
class FakeNotificationDaemon final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Notification {
    uint replacesId = 0;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
  };

  FakeNotificationDaemon(const std::string& busAddress, QStringList capabilities);
  ~FakeNotificationDaemon() override;

  // Every Notify received, in order, and the ones on screen now, by id.
  std::vector<Notification> notifyCalls;
  std::map<uint, Notification> shown;
  std::vector<uint> closeCalls;
  int capabilityCalls = 0;

  // While holding, Notify replies wait for releaseReplies().
  void holdReplies() { holding_ = true; }
  void releaseReplies();
  std::size_t heldReplies() const { return held_.size(); }
  // Every later Notify fails with this D-Bus error name (empty: succeed).
  QString failWith;
  // What GetServerInformation answers as the server's version.
  QString serverVersion = QStringLiteral("1");

  // The user clicks notification `id` (ActionInvoked, then NotificationClosed with reason 2),
  // or dismisses it (only NotificationClosed).
  void click(uint id, const QString& action = QStringLiteral("default"));
  void dismiss(uint id);

 public Q_SLOTS:
  Q_SCRIPTABLE QStringList GetCapabilities();
  Q_SCRIPTABLE uint Notify(const QString& appName, uint replacesId, const QString& icon,
                           const QString& summary, const QString& body, const QStringList& actions,
                           const QVariantMap& hints, int timeout, const QDBusMessage& message);
  Q_SCRIPTABLE void CloseNotification(uint id);
  Q_SCRIPTABLE QString GetServerInformation(QString& vendor, QString& version, QString& spec);

 private:
  void emitSignal(const QString& name, const QVariantList& args);

  QString connectionName_;
  QDBusConnection bus_;
  QStringList capabilities_;
  bool holding_ = false;
  std::vector<QDBusMessage> held_;
  uint nextId_ = 1;
};

}  // namespace quorvel::test
