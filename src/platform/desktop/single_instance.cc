/*
 * Makes the first launch of the app own its desktop-file ID on the session bus and lets later
 * launches hand over to it. claim exports an Adaptor with the org.freedesktop.Application methods
 * at a path derived from the ID, then requests the name with a blocking call. On success the
 * Adaptor stays registered until destruction, and its Activate and Open run the owner's callback.
 * A launch that finds the name taken drops its object and calls Activate on the owner instead.
 */
#include "platform/desktop/single_instance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>
#include <cstdlib>

namespace quorvel {

class SingleInstance::Adaptor final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

 public:
  explicit Adaptor(std::function<void()> onActivate) : onActivate_(std::move(onActivate)) {}

 public Q_SLOTS:
  // Activate and Open run the same callback, ignoring uris and platform data; ActivateAction
  // accepts its call and does nothing.
  Q_SCRIPTABLE void Activate(const QVariantMap& /*platformData*/) {
    if (onActivate_) onActivate_();
  }
  Q_SCRIPTABLE void Open(const QStringList& /*uris*/, const QVariantMap& /*platformData*/) {
    if (onActivate_) onActivate_();
  }
  Q_SCRIPTABLE void ActivateAction(const QString& /*name*/, const QVariantList& /*parameter*/,
                                   const QVariantMap& /*platformData*/) {}

 private:
  std::function<void()> onActivate_;
};

SingleInstance::SingleInstance(const QDBusConnection& bus, std::string desktopId)
    : bus_(std::make_unique<QDBusConnection>(bus)), desktopId_(std::move(desktopId)) {}

SingleInstance::~SingleInstance() {
  // adaptor_ is set only by a successful claim, so an instance that never claimed, or found the
  // name taken, unregisters nothing.
  if (adaptor_) {
    bus_->unregisterObject(QString::fromStdString(objectPath(desktopId_)));
    bus_->unregisterService(QString::fromStdString(desktopId_));
  }
}

std::string SingleInstance::objectPath(const std::string& desktopId) {
  // Dots become slashes and dashes become underscores, since object path elements allow neither:
  // "a.b-c" gives "/a/b_c".
  std::string path = "/" + desktopId;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

SingleInstance::Outcome SingleInstance::claim(std::function<void()> onActivate, int timeoutMs) {
  if (!bus_->isConnected() || bus_->interface() == nullptr) return Outcome::noBus;
  const QString name = QString::fromStdString(desktopId_);
  const QString path = QString::fromStdString(objectPath(desktopId_));
  // The object first, so an Activate that arrives right after the claim finds it.
  auto adaptor = std::make_unique<Adaptor>(std::move(onActivate));
  if (!bus_->registerObject(path, adaptor.get(), QDBusConnection::ExportScriptableSlots)) return Outcome::noBus;
  QDBusMessage request = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
  // With this flag a taken name answers 3 at once instead of queueing this connection as a later
  // owner.
  request.setArguments({name, 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */});
  const QDBusMessage reply = bus_->call(request, QDBus::Block, timeoutMs);
  // 0 stands for no answer and falls through to noBus below.
  const uint result = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                          ? reply.arguments().first().toUInt()
                          : 0;
  if (result == 1 /* primary owner */ || result == 4 /* already owner */) {
    adaptor_ = std::move(adaptor);
    return Outcome::primary;
  }
  // Not the owner: the exported object is removed, and the Adaptor is freed when claim returns.
  bus_->unregisterObject(path);
  if (result != 3 /* exists */) return Outcome::noBus;
  QDBusMessage activate =
      QDBusMessage::createMethodCall(name, path, QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
  QVariantMap platformData;
  // Passes this launch's startup-notification id, when it is set and non-empty, under the key the
  // Application interface uses.
  if (const char* startup = std::getenv("DESKTOP_STARTUP_ID"); startup != nullptr && startup[0] != '\0') {
    platformData.insert(QStringLiteral("desktop-startup-id"), QString::fromUtf8(startup));
  }
  activate.setArguments({platformData});
  // The first launch shows itself; this one ends whether or not it answered in time.
  bus_->call(activate, QDBus::Block, timeoutMs);
  return Outcome::activated;
}

}  // namespace quorvel

#include "single_instance.moc"
