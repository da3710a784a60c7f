#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>

namespace quorvel::test {

// A panel as status items see it: org.kde.StatusNotifierWatcher on a bus, with a host
// registered, recording the items that register, or refusing them on request.
class FakeStatusNotifierWatcher : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

 public:
  explicit FakeStatusNotifierWatcher(QDBusConnection bus);
  ~FakeStatusNotifierWatcher() override;

  bool hostRegistered() const { return true; }
  int protocolVersion() const { return 0; }
  QStringList items() const { return items_; }
  // Every later registration fails.
  bool refuse = false;

 public Q_SLOTS:
  void RegisterStatusNotifierItem(const QString& service);
  void RegisterStatusNotifierHost(const QString&) {}

 Q_SIGNALS:
  void StatusNotifierItemRegistered(const QString& service);

 private:
  QDBusConnection bus_;
  QStringList items_;
};

}  // namespace quorvel::test
