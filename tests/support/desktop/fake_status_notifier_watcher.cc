/*
 * Registers a watcher object and its service name on the connection it is given and removes both
 * at destruction. Each item registration is either recorded and announced by signal or, while
 * refuse is set, answered with an error.
 */
#include "support/desktop/fake_status_notifier_watcher.h"

#include <QDBusError>

namespace quorvel::test {

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher(QDBusConnection bus) : bus_(std::move(bus)) {
  bus_.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                          QDBusConnection::ExportAllProperties);
  bus_.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher() {
  bus_.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
  bus_.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service) {
  if (refuse) {
    // The error replaces the normal empty reply, and the item is not added.
    sendErrorReply(QDBusError::Failed, QStringLiteral("refused"));
    return;
  }
  items_ << service;
  Q_EMIT StatusNotifierItemRegistered(service);
}

}  // namespace quorvel::test
