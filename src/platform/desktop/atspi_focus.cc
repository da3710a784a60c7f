#include "platform/desktop/atspi_focus.h"

#include <atomic>
#include <map>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>

namespace quorvel {
namespace {

const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kFocusedEvent = QStringLiteral("object:state-changed:focused");

}  // namespace

class AtspiFocus::Impl : public QObject {
  Q_OBJECT

 public:
  explicit Impl(QDBusConnection bus) : bus_(std::move(bus)) {
    bus_.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"),
                 this, SLOT(onStateChanged(QDBusMessage)));
    // Apps send their events only while someone has asked for them.
    QDBusMessage registration = QDBusMessage::createMethodCall(
        kRegistry, QStringLiteral("/org/a11y/atspi/registry"), kRegistry, QStringLiteral("RegisterEvent"));
    registration.setArguments({kFocusedEvent});
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(registration), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
      w->deleteLater();
      listening_ = !w->isError();
    });
  }
  ~Impl() override { QDBusConnection::disconnectFromBus(bus_.name()); }

  bool listening() const { return listening_; }
  std::optional<Element> focused() const {
    if (!focused_) return std::nullopt;
    Element element = *focused_;
    if (const auto pid = pids_.find(element.busName); pid != pids_.end()) element.pid = pid->second;
    return element;
  }

 public Q_SLOTS:
  void onStateChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (args.size() < 2 || args[0].toString() != QLatin1String("focused")) return;
    Element element{message.service().toStdString(), message.path().toStdString(), 0};
    if (args[1].toInt() == 0) {
      if (focused_ == element) focused_.reset();
      return;
    }
    focused_ = element;
    learnPid(message.service());
  }

 private:
  // Bus names are never reused, so each one's process is asked once.
  void learnPid(const QString& name) {
    if (pids_.contains(name.toStdString())) return;
    pids_[name.toStdString()] = 0;
    auto* watcher = new QDBusPendingCallWatcher(bus_.interface()->asyncCall(QStringLiteral("GetConnectionUnixProcessID"), name), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, name](QDBusPendingCallWatcher* w) {
      w->deleteLater();
      const QDBusPendingReply<uint> reply = *w;
      if (reply.isValid()) pids_[name.toStdString()] = static_cast<pid_t>(reply.value());
    });
  }

  QDBusConnection bus_;
  bool listening_ = false;
  std::optional<Element> focused_;
  std::map<std::string, pid_t> pids_;
};

std::unique_ptr<AtspiFocus> AtspiFocus::connect(const QDBusConnection& session, int timeoutMs) {
  if (!session.isConnected()) return nullptr;
  const QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
  const QDBusMessage answer = session.call(ask, QDBus::Block, timeoutMs);
  if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return nullptr;
  const QString address = answer.arguments().first().toString();
  if (address.isEmpty()) return nullptr;
  static std::atomic<int> serial = 0;
  QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("quorvel-a11y-%1").arg(serial++));
  if (!bus.isConnected()) {
    QDBusConnection::disconnectFromBus(bus.name());
    return nullptr;
  }
  return std::unique_ptr<AtspiFocus>(new AtspiFocus(std::make_unique<Impl>(std::move(bus))));
}

AtspiFocus::AtspiFocus(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AtspiFocus::~AtspiFocus() = default;

bool AtspiFocus::listening() const { return impl_->listening(); }
std::optional<AtspiFocus::Element> AtspiFocus::focused() const { return impl_->focused(); }

}  // namespace quorvel

#include "atspi_focus.moc"
