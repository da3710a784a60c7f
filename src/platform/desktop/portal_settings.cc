/*
 * Reads two desktop settings from the settings portal and keeps them in a Look. The constructor
 * starts an asynchronous Read for each and subscribes to SettingChanged; both paths pass through
 * unwrap and apply, which set the Look field for that group and key. The callback fires first once
 * both Reads have answered, whether or not they succeeded. After that it fires on each announced
 * change that alters the Look.
 */
#include "platform/desktop/portal_settings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QObject>

namespace quorvel {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
const QString kInterfaceSettings = QStringLiteral("org.gnome.desktop.interface");
const QString kAnimations = QStringLiteral("enable-animations");

// Read answers a variant holding the value, and portals since 1.16 wrap it once more.
QVariant unwrap(QVariant value) {
  // Peels at most four QDBusVariant layers and stops at the first value that is not one, so a
  // value wrapped once or twice comes out plain.
  for (int depth = 0; depth < 4 && value.canConvert<QDBusVariant>() &&
                      value.metaType() == QMetaType::fromType<QDBusVariant>();
       ++depth) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

}  // namespace

class PortalSettings::Impl final : public QObject {
  Q_OBJECT

 public:
  Impl(const QDBusConnection& bus, std::function<void(const Look&)> changed)
      : bus_(bus), changed_(std::move(changed)) {
    // The slot's signature is matched by type name, known only once the type is registered.
    qRegisterMetaType<QDBusVariant>();
    bus_.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    // Both Reads go out at once, and their replies may come in either order.
    read(kAppearance, kColorScheme);
    read(kInterfaceSettings, kAnimations);
  }

  Look look_;

 public Q_SLOTS:
  void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    // A change that arrives before both Reads have answered only updates look_; the callback fires
    // later, when the second Read answers, with look_ as it then stands.
    if (apply(group, key, unwrap(value.variant())) && answered_ == 2) changed_(look_);
  }

 private:
  void read(const QString& group, const QString& key) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("Read"));
    message.setArguments({group, key});
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, group, key](QDBusPendingCallWatcher* w) {
      w->deleteLater();
      const QDBusMessage reply = w->reply();
      // No portal, or a value it does not know: the fallback stays.
      if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        apply(group, key, unwrap(reply.arguments().first()));
      }
      // Counts every reply, failed ones too, so the first callback comes exactly once even without
      // a portal.
      if (++answered_ == 2) changed_(look_);
    });
  }

  // True when the look changed.
  bool apply(const QString& group, const QString& key, const QVariant& value) {
    const Look before = look_;
    if (group == kAppearance && key == kColorScheme) {
      bool ok = false;
      // A value that does not convert to a number gives light, and so does any number other than
      // 1.
      const uint scheme = value.toUInt(&ok);
      look_.dark = ok && scheme == 1;
    } else if (group == kInterfaceSettings && key == kAnimations && value.metaType() == QMetaType::fromType<bool>()) {
      look_.reduceMotion = !value.toBool();
    }
    return !(before == look_);
  }

  QDBusConnection bus_;
  std::function<void(const Look&)> changed_;
  // The number of Reads answered so far, from 0 to 2.
  int answered_ = 0;
};

PortalSettings::PortalSettings(const QDBusConnection& bus, std::function<void(const Look&)> changed)
    : impl_(std::make_unique<Impl>(bus, std::move(changed))) {}

PortalSettings::~PortalSettings() = default;

const PortalSettings::Look& PortalSettings::look() const { return impl_->look_; }

}  // namespace quorvel

#include "portal_settings.moc"
