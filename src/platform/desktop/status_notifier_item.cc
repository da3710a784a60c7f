/*
 * Serves a tray item on D-Bus. Impl is a QObject exported at /StatusNotifierItem, and its
 * properties, scriptable slots and signals make up the org.kde.StatusNotifierItem interface; the
 * outer class only forwards to it. The constructor exports the object and claims a name unique to
 * this item, and registerWithWatcher later hands that name to the watcher without blocking. The
 * setters compare before storing and emit the matching New* signal only on a change, so hosts
 * re-read a property only when it moved. Clicks from a host reach menuRequested_ through a queued
 * call, never from inside the incoming D-Bus call.
 */
#include "platform/desktop/status_notifier_item.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/desktop/dbus_tray_types.h"

namespace quorvel {
namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
constexpr const char* kMenuPath = "/MenuBar";

// The counter is static, so it counts across every item the process makes and a name is never
// reused while the process lives; pid 4242 gives org.kde.StatusNotifierItem-4242-1, then -4242-2
// for the next item.
QString nextServiceName() {
  static std::atomic<int> serial{0};
  return QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++serial);
}

// Each pixmap's bytes are copied with their explicit length, so zero bytes inside the ARGB data
// survive the copy.
StatusNotifierPixmaps toDbus(const std::vector<StatusNotifierItem::Pixmap>& pixmaps) {
  StatusNotifierPixmaps out;
  for (const auto& pixmap : pixmaps) {
    out << StatusNotifierPixmap{pixmap.width, pixmap.height,
                                QByteArray(pixmap.argb.data(), static_cast<qsizetype>(pixmap.argb.size()))};
  }
  return out;
}

}  // namespace

class StatusNotifierItem::Impl final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ category)
  Q_PROPERTY(QString Id READ id)
  Q_PROPERTY(QString Title READ title)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(int WindowId READ windowId)
  Q_PROPERTY(QString IconThemePath READ none)
  Q_PROPERTY(QDBusObjectPath Menu READ menuPath)
  Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
  Q_PROPERTY(QString IconName READ none)
  Q_PROPERTY(StatusNotifierPixmaps IconPixmap READ iconPixmap)
  Q_PROPERTY(QString OverlayIconName READ none)
  Q_PROPERTY(StatusNotifierPixmaps OverlayIconPixmap READ noPixmaps)
  Q_PROPERTY(QString AttentionIconName READ none)
  Q_PROPERTY(StatusNotifierPixmaps AttentionIconPixmap READ noPixmaps)
  Q_PROPERTY(QString AttentionMovieName READ none)
  Q_PROPERTY(StatusNotifierToolTip ToolTip READ dbusToolTip)

 public:
  // The object is exported before the name is claimed, so a watcher that sees the name can already
  // read its properties. If either step fails, serviceName_ stays empty, and registerWithWatcher,
  // serviceName() and the destructor all read that as not served.
  Impl(const QDBusConnection& bus, std::string id) : bus_(bus), id_(QString::fromStdString(std::move(id))), menu_(bus, kMenuPath) {
    registerDbusTrayTypes();
    const QString name = nextServiceName();
    if (bus_.registerObject(kItemPath, this,
                            QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals |
                                QDBusConnection::ExportAllProperties) &&
        bus_.registerService(name)) {
      serviceName_ = name.toStdString();
    }
  }
  // The name is released only if it was claimed. The object path is unregistered in every case,
  // which also covers an export that succeeded when the name claim did not.
  ~Impl() override {
    if (!serviceName_.empty()) bus_.unregisterService(QString::fromStdString(serviceName_));
    bus_.unregisterObject(kItemPath);
  }

  QString category() const { return QStringLiteral("ApplicationStatus"); }
  QString id() const { return id_; }
  QString title() const { return QString::fromStdString(title_); }
  QString status() const { return QStringLiteral("Active"); }
  int windowId() const { return 0; }
  // A single empty getter serves every name-typed property the item leaves blank; icons travel
  // only as pixmaps.
  QString none() const { return {}; }
  QDBusObjectPath menuPath() const { return QDBusObjectPath(QString::fromLatin1(kMenuPath)); }
  bool itemIsMenu() const { return true; }
  // Rebuilt from icon_ on each read of the property, so it always shows the last setIcon.
  StatusNotifierPixmaps iconPixmap() const { return toDbus(icon_); }
  StatusNotifierPixmaps noPixmaps() const { return {}; }
  // The fields are icon name, icon pixmaps, title and text, as the StatusNotifierItem ToolTip
  // struct orders them; only the title and text are filled.
  StatusNotifierToolTip dbusToolTip() const {
    return {QString(), {}, QString::fromStdString(toolTip_.title), QString::fromStdString(toolTip_.text)};
  }

  // With no claimed name, done(false) runs at once, inside this call. Otherwise done runs later on
  // the GUI thread, true when the reply is not an error. The pending-call watcher is a child of
  // this object, so if the item is destroyed first, the watcher goes with it and done never runs.
  void registerWithWatcher(std::function<void(bool)> done) {
    if (serviceName_.empty()) {
      done(false);
      return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcher, kWatcherPath, kWatcher,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << QString::fromStdString(serviceName_);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [done = std::move(done)](QDBusPendingCallWatcher* w) {
                       // deleteLater rather than delete, because the watcher is still emitting
                       // finished when this lambda runs.
                       w->deleteLater();
                       done(!w->isError());
                     });
  }

  QDBusConnection bus_;
  QString id_;
  DbusMenu menu_;
  std::string serviceName_;
  std::vector<Pixmap> icon_;
  std::string title_;
  ToolTip toolTip_;
  std::function<void(int, int)> menuRequested_;

 public Q_SLOTS:
  // Both kinds of click lead to the same menu request.
  Q_SCRIPTABLE void ContextMenu(int x, int y) { requestMenu(x, y); }
  Q_SCRIPTABLE void Activate(int x, int y) { requestMenu(x, y); }
  // The item has no second action and nothing to scroll through.
  Q_SCRIPTABLE void SecondaryActivate(int, int) {}
  Q_SCRIPTABLE void Scroll(int, const QString&) {}

 Q_SIGNALS:
  Q_SCRIPTABLE void NewTitle();
  Q_SCRIPTABLE void NewIcon();
  Q_SCRIPTABLE void NewToolTip();

 private:
  // With no handler set, the request is dropped. The queued lambda checks menuRequested_ again
  // when it runs, because the handler may have been cleared in the meantime.
  void requestMenu(int x, int y) {
    if (!menuRequested_) return;
    // After the reply: a menu runs its own event loop.
    QMetaObject::invokeMethod(this, [this, x, y] { if (menuRequested_) menuRequested_(x, y); }, Qt::QueuedConnection);
  }

};

StatusNotifierItem::StatusNotifierItem(const QDBusConnection& bus, std::string id)
    : impl_(std::make_unique<Impl>(bus, std::move(id))) {}

StatusNotifierItem::~StatusNotifierItem() = default;

// A disconnected bus gives false without any call; otherwise this blocks on a synchronous query to
// the bus daemon.
bool StatusNotifierItem::watcherRunning(const QDBusConnection& bus) {
  const QDBusConnectionInterface* daemon = bus.isConnected() ? bus.interface() : nullptr;
  return daemon != nullptr && daemon->isServiceRegistered(kWatcher).value();
}

void StatusNotifierItem::registerWithWatcher(std::function<void(bool registered)> done) {
  impl_->registerWithWatcher(std::move(done));
}

const std::string& StatusNotifierItem::serviceName() const { return impl_->serviceName_; }

DbusMenu& StatusNotifierItem::menu() { return impl_->menu_; }

// The two-range std::equal also compares lengths, so a list that grows or shrinks counts as a
// change even when its common prefix matches.
void StatusNotifierItem::setIcon(std::vector<Pixmap> pixmaps) {
  auto same = [](const Pixmap& a, const Pixmap& b) { return a.width == b.width && a.height == b.height && a.argb == b.argb; };
  if (std::equal(pixmaps.begin(), pixmaps.end(), impl_->icon_.begin(), impl_->icon_.end(), same)) return;
  impl_->icon_ = std::move(pixmaps);
  Q_EMIT impl_->NewIcon();
}

void StatusNotifierItem::setTitle(const std::string& title) {
  if (title == impl_->title_) return;
  impl_->title_ = title;
  Q_EMIT impl_->NewTitle();
}

void StatusNotifierItem::setToolTip(ToolTip toolTip) {
  if (toolTip.title == impl_->toolTip_.title && toolTip.text == impl_->toolTip_.text) return;
  impl_->toolTip_ = std::move(toolTip);
  Q_EMIT impl_->NewToolTip();
}

const std::string& StatusNotifierItem::title() const { return impl_->title_; }

const StatusNotifierItem::ToolTip& StatusNotifierItem::toolTip() const { return impl_->toolTip_; }

// A new or cleared handler also applies to requests already queued, because the queued lambda
// reads menuRequested_ only when it runs.
void StatusNotifierItem::setMenuRequested(std::function<void(int x, int y)> handler) {
  impl_->menuRequested_ = std::move(handler);
}

}  // namespace quorvel

#include "status_notifier_item.moc"
