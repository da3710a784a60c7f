/*
 * Connects to the separate accessibility bus and tracks the focused accessible object from the
 * focus events that apps broadcast there. Impl subscribes to every StateChanged and TextChanged
 * signal and asks the registry to have focus and insertion events sent. It keeps the current
 * element and a cache from bus names to process IDs, which asynchronous lookups fill. A
 * TypingReceipt from watchTyping is held only weakly, and focus changes and insertions are
 * forwarded to it while its owner keeps it.
 */
#include "platform/desktop/atspi_focus.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>

#include "platform/desktop/typing_receipt.h"

namespace quorvel {
namespace {

const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kFocusedEvent = QStringLiteral("object:state-changed:focused");
const QString kInsertedEvent = QStringLiteral("object:text-changed:insert");
const QString kObjectEvents = QStringLiteral("org.a11y.atspi.Event.Object");

}  // namespace

class AtspiFocus::Impl : public QObject {
  Q_OBJECT

 public:
  explicit Impl(QDBusConnection bus) : bus_(std::move(bus)) {
    // An empty service and path match any sender and object, since the events come from every app.
    bus_.connect(QString(), QString(), kObjectEvents, QStringLiteral("StateChanged"), this,
                 SLOT(onStateChanged(QDBusMessage)));
    bus_.connect(QString(), QString(), kObjectEvents, QStringLiteral("TextChanged"), this,
                 SLOT(onTextChanged(QDBusMessage)));
    // Apps send their events only while someone has asked for them; focus changes count first.
    registerFor(kFocusedEvent, [this](bool ok) { listening_ = ok; });
    registerFor(kInsertedEvent, [this](bool ok) { hearsInserts_ = ok; });
  }
  // Dropping the connection's name closes this private connection along with the object.
  ~Impl() override { QDBusConnection::disconnectFromBus(bus_.name()); }

  bool listening() const { return listening_; }
  std::optional<Element> focused() const {
    if (!focused_) return std::nullopt;
    Element element = *focused_;
    // The pid stays 0 until the lookup started by the focus event has answered.
    if (const auto pid = pids_.find(element.busName); pid != pids_.end()) element.pid = pid->second;
    return element;
  }
  std::shared_ptr<TypingReceipt> watchTyping(const Element& field) {
    if (!hearsInserts_) return nullptr;
    auto receipt = std::make_shared<TypingReceipt>(field.busName, field.path);
    // Only the newest receipt is fed; each call replaces the one before.
    receipt_ = receipt;
    return receipt;
  }

 public Q_SLOTS:
  void onStateChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    // args[0] names the state, and args[1] is 0 when the state was lost.
    if (args.size() < 2 || args[0].toString() != QLatin1String("focused")) return;
    Element element{message.service().toStdString(), message.path().toStdString(), 0};
    if (args[1].toInt() == 0) {
      // Only the element that lost focus is cleared. If another object already took the focus, its
      // event has set focused_, and that must stay.
      if (focused_ == element) focused_.reset();
      return;
    }
    focused_ = element;
    learnPid(message.service());
    // A receipt its holder has dropped fails to lock and is skipped.
    if (const auto receipt = receipt_.lock()) receipt->focused(element.busName, element.path);
  }
  void onTextChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    const auto receipt = receipt_.lock();
    if (!receipt || args.size() < 4 || !args[0].toString().startsWith(QLatin1String("insert"))) return;
    // The inserted text itself, where the app sends it: its length counts the app's own units.
    const QVariant text = args[3].canConvert<QDBusVariant>() ? args[3].value<QDBusVariant>().variant() : args[3];
    // A string is counted in code points through UCS-4. Without one, the length in args[2] is
    // used, clamped at zero.
    const std::size_t characters = text.typeId() == QMetaType::QString
                                       ? static_cast<std::size_t>(text.toString().toUcs4().size())
                                       : static_cast<std::size_t>(std::max(0, args[2].toInt()));
    receipt->inserted(message.service().toStdString(), message.path().toStdString(), characters);
  }

 private:
  void registerFor(const QString& event, std::function<void(bool ok)> done) {
    QDBusMessage registration = QDBusMessage::createMethodCall(
        kRegistry, QStringLiteral("/org/a11y/atspi/registry"), kRegistry, QStringLiteral("RegisterEvent"));
    registration.setArguments({event});
    // The watcher is a child of this object, so the callback never runs after the Impl is gone.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(registration), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [done = std::move(done)](QDBusPendingCallWatcher* w) {
                       w->deleteLater();
                       done(!w->isError());
                     });
  }
  // Bus names are never reused, so each one's process is asked once.
  void learnPid(const QString& name) {
    if (pids_.contains(name.toStdString())) return;
    // Marking the name before the reply arrives keeps a second focus event from starting a second
    // lookup. A failed lookup leaves the pid at 0.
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
  bool hearsInserts_ = false;
  std::optional<Element> focused_;
  std::map<std::string, pid_t> pids_;
  std::weak_ptr<TypingReceipt> receipt_;  // the text under way, if any
};

std::unique_ptr<AtspiFocus> AtspiFocus::connect(const QDBusConnection& session, int timeoutMs) {
  if (!session.isConnected()) return nullptr;
  const QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
  // Blocks the calling thread for at most timeoutMs.
  const QDBusMessage answer = session.call(ask, QDBus::Block, timeoutMs);
  if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return nullptr;
  const QString address = answer.arguments().first().toString();
  if (address.isEmpty()) return nullptr;
  // Each connection gets its own name, since Qt hands back the existing connection when a name is
  // already in use.
  static std::atomic<int> serial = 0;
  QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("quorvel-a11y-%1").arg(serial++));
  if (!bus.isConnected()) {
    // Qt keeps even a failed connection under its name, so the name is released here.
    QDBusConnection::disconnectFromBus(bus.name());
    return nullptr;
  }
  // The constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<AtspiFocus>(new AtspiFocus(std::make_unique<Impl>(std::move(bus))));
}

AtspiFocus::AtspiFocus(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AtspiFocus::~AtspiFocus() = default;

bool AtspiFocus::listening() const { return impl_->listening(); }
std::optional<AtspiFocus::Element> AtspiFocus::focused() const { return impl_->focused(); }
std::shared_ptr<TypingReceipt> AtspiFocus::watchTyping(const Element& field) { return impl_->watchTyping(field); }

}  // namespace quorvel

#include "atspi_focus.moc"
