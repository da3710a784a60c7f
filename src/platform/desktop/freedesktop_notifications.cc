#include "platform/desktop/freedesktop_notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <map>
#include <optional>
#include <vector>

namespace quorvel {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QString qt(const std::string& s) { return QString::fromStdString(s); }

std::string errorText(const QDBusError& error) {
  const QString text = error.message().isEmpty() ? error.name() : error.message();
  return text.isEmpty() ? std::string("no reply") : text.toStdString();
}

}  // namespace

class FreedesktopNotifications::Impl final : public QObject {
  Q_OBJECT

 public:
  Impl(const QDBusConnection& bus, Options options)
      : bus_(bus), options_(std::move(options)),
        watcher_(kService, bus_, QDBusServiceWatcher::WatchForOwnerChange) {
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onNotificationClosed(uint, uint)));
    // A new server knows none of our ids and may render differently.
    QObject::connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
      for (auto& [key, slot] : slots_) slot.id = 0;
      if (capabilities_ == Capabilities::known) capabilities_ = Capabilities::unknown;
    });
  }

  void checkAllowed(std::function<void(bool)> answer) {
    call(busMethod(QStringLiteral("NameHasOwner"), {kService}),
         [this, answer = std::move(answer)](const QDBusMessage& reply) mutable {
           if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               reply.arguments().first().toBool()) {
             answer(true);
             return;
           }
           call(busMethod(QStringLiteral("ListActivatableNames"), {}),
                [answer = std::move(answer)](const QDBusMessage& names) {
                  answer(names.type() == QDBusMessage::ReplyMessage && !names.arguments().isEmpty() &&
                         names.arguments().first().toStringList().contains(kService));
                });
         });
  }

  void show(const std::string& key, const std::string& title, const std::string& body, Done done) {
    Slot& slot = slots_[key];
    if (slot.inFlight) {
      // Sent with the id once the reply in flight brings it, so it replaces, not doubles.
      slot.queued = Pending{title, body, std::move(done)};
      slot.closeOnReply = false;
      return;
    }
    send(key, Pending{title, body, std::move(done)});
  }

  void close(const std::string& key) {
    auto it = slots_.find(key);
    if (it == slots_.end()) return;
    Slot& slot = it->second;
    if (slot.inFlight) {
      slot.queued.reset();
      slot.closeOnReply = true;
      return;
    }
    closeId(slot.id);
    slot.id = 0;
  }

  std::function<void(const std::string&)> handler_;

 public Q_SLOTS:
  void onActionInvoked(uint id, const QString& action) {
    Slot* slot = slotWithId(id);
    if (slot == nullptr || action != QLatin1String("default") || slot->activated) return;
    // Servers may repeat the action or follow it with NotificationClosed: run the handler once.
    slot->activated = true;
    const std::string key = keyOf(*slot);
    if (handler_) handler_(key);
  }

  void onNotificationClosed(uint id, uint /*reason*/) {
    if (Slot* slot = slotWithId(id)) slot->id = 0;
  }

 private:
  struct Pending {
    std::string title;
    std::string body;
    Done done;
  };
  struct Slot {
    uint id = 0;
    bool inFlight = false;
    bool closeOnReply = false;
    bool activated = false;
    std::optional<Pending> queued;
  };
  enum class Capabilities { unknown, asking, known };

  static QDBusMessage busMethod(const QString& method, const QVariantList& args) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), method);
    message.setArguments(args);
    return message;
  }

  void call(const QDBusMessage& message, std::function<void(const QDBusMessage&)> onReply) {
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, options_.timeoutMs), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [onReply = std::move(onReply)](QDBusPendingCallWatcher* w) {
                       w->deleteLater();
                       onReply(w->reply());
                     });
  }

  void withCapabilities(std::function<void()> then) {
    if (capabilities_ == Capabilities::known) {
      then();
      return;
    }
    waiting_.push_back(std::move(then));
    if (capabilities_ == Capabilities::asking) return;
    capabilities_ = Capabilities::asking;
    call(QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities")),
         [this](const QDBusMessage& reply) {
           const bool ok = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
           markup_ = ok && reply.arguments().first().toStringList().contains(QStringLiteral("body-markup"));
           // A server that cannot answer is asked again next time; its Notify reports the error.
           capabilities_ = ok ? Capabilities::known : Capabilities::unknown;
           auto waiting = std::move(waiting_);
           waiting_.clear();
           for (auto& work : waiting) work();
         });
  }

  void send(const std::string& key, Pending pending) {
    slots_[key].inFlight = true;
    withCapabilities([this, key, pending = std::move(pending)]() mutable { notify(key, std::move(pending)); });
  }

  void notify(const std::string& key, Pending pending) {
    Slot& slot = slots_[key];
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    if (!options_.desktopEntry.empty()) hints.insert(QStringLiteral("desktop-entry"), qt(options_.desktopEntry));
    message.setArguments({qt(options_.appName), slot.id, qt(options_.icon), qt(pending.title),
                          qt(markup_ ? escapeMarkup(pending.body) : pending.body),
                          QStringList{QStringLiteral("default"), QStringLiteral("Open")}, hints, -1});
    call(message, [this, key, done = std::move(pending.done)](const QDBusMessage& reply) {
      Slot& slot = slots_[key];
      slot.inFlight = false;
      Status status;
      if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        slot.id = reply.arguments().first().toUInt();
        slot.activated = false;
        if (slot.closeOnReply) {
          closeId(slot.id);
          slot.id = 0;
        }
      } else {
        status = Status(StatusCode::unavailable, errorText(QDBusError(reply)));
      }
      slot.closeOnReply = false;
      std::optional<Pending> next = std::move(slot.queued);
      slot.queued.reset();
      if (done) done(status);
      if (next) send(key, std::move(*next));
    });
  }

  void closeId(uint id) {
    if (id == 0) return;
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    message.setArguments({id});
    call(message, [](const QDBusMessage&) {});  // closing a gone notification is no error of ours
  }

  Slot* slotWithId(uint id) {
    if (id == 0) return nullptr;
    for (auto& [key, slot] : slots_) {
      if (slot.id == id) return &slot;
    }
    return nullptr;
  }

  std::string keyOf(const Slot& wanted) const {
    for (const auto& [key, slot] : slots_) {
      if (&slot == &wanted) return key;
    }
    return {};
  }

  QDBusConnection bus_;
  Options options_;
  QDBusServiceWatcher watcher_;
  Capabilities capabilities_ = Capabilities::unknown;
  bool markup_ = false;
  std::vector<std::function<void()>> waiting_;
  std::map<std::string, Slot> slots_;
};

FreedesktopNotifications::FreedesktopNotifications(const QDBusConnection& bus, Options options)
    : impl_(std::make_unique<Impl>(bus, std::move(options))) {}

FreedesktopNotifications::~FreedesktopNotifications() = default;

void FreedesktopNotifications::checkAllowed(std::function<void(bool)> answer) {
  impl_->checkAllowed(std::move(answer));
}

void FreedesktopNotifications::show(const std::string& key, const std::string& title,
                                    const std::string& body, Done done) {
  impl_->show(key, title, body, std::move(done));
}

void FreedesktopNotifications::close(const std::string& key) { impl_->close(key); }

void FreedesktopNotifications::setActivationHandler(std::function<void(const std::string&)> handler) {
  impl_->handler_ = std::move(handler);
}

std::string FreedesktopNotifications::escapeMarkup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace quorvel

#include "freedesktop_notifications.moc"
