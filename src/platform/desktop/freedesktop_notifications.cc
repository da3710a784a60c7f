/*
 * Drives the desktop notification server over D-Bus with asynchronous calls only, keeping one Slot
 * per key. A Slot holds the server's id, whether a Notify is in flight, and a queued show or close
 * to apply when that reply lands. A show first waits on the capabilities Question, then sends
 * Notify with the slot's id so that the server replaces the notification rather than adding one;
 * the reply stores the new id and starts any queued show. Server signals are mapped back to keys
 * by id. With a memory file, each change of ids is written with the server's identity (asked
 * through a second Question), and ids an earlier run left on a matching server are adopted at
 * construction.
 */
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
#include <set>
#include <vector>

#include "platform/desktop/log_categories.h"
#include "platform/desktop/notification_memory.h"
#include "platform/log/logger.h"

namespace quorvel {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QString qt(const std::string& s) { return QString::fromStdString(s); }

// Prefers the error's message, then its name, and falls back to "no reply" when both are empty.
std::string errorText(const QDBusError& error) {
  const QString text = error.message().isEmpty() ? error.name() : error.message();
  return text.isEmpty() ? std::string("no reply") : text.toStdString();
}

}  // namespace

// Holds all the state; as a QObject it receives the server's signals through slots and parents
// every pending-call watcher.
class FreedesktopNotifications::Impl final : public QObject {
  Q_OBJECT

 public:
  Impl(const QDBusConnection& bus, Options options)
      : bus_(bus), options_(std::move(options)), memory_(options_.memoryFile),
        watcher_(kService, bus_, QDBusServiceWatcher::WatchForOwnerChange) {
    // Connected with the well-known name as sender, so only signals from that name's current owner
    // arrive here.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onNotificationClosed(uint, uint)));
    // A new server knows none of our ids and may render differently.
    QObject::connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
      // Ids of the old server mean nothing now. Zeroing them makes later closes skip
      // CloseNotification and stops stale ids from matching signals; remember() then rewrites the
      // file, which removes it if no new id arrived meanwhile.
      for (auto& [key, slot] : slots_) slot.id = 0;
      capabilities_.forget();
      // Bumped so that an identity answer still on its way from the old server is discarded by
      // withIdentity.
      ++serverGeneration_;
      identity_.forget();
      remember();
    });
    // May set recalling_, which holds back every remember() until the earlier run's ids are
    // merged.
    recallEarlierRun();
  }

  void checkAllowed(std::function<void(bool)> answer) {
    // Asks the bus daemon whether the service has an owner. If not, or if that call fails, it asks
    // whether the name is activatable, so a server the bus would start on demand also counts as
    // allowed.
    call(busMethod(QStringLiteral("NameHasOwner"), {kService}),
         [this, answer = std::move(answer)](const QDBusMessage& reply) mutable {
           if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               reply.arguments().first().toBool()) {
             answer(true);
             return;
           }
           call(busMethod(QStringLiteral("ListActivatableNames"), {}),
                [answer = std::move(answer)](const QDBusMessage& names) {
                  // A failed ListActivatableNames answers false.
                  answer(names.type() == QDBusMessage::ReplyMessage && !names.arguments().isEmpty() &&
                         names.arguments().first().toStringList().contains(kService));
                });
         });
  }

  void show(const std::string& key, const std::string& title, const std::string& body, Done done) {
    // operator[] creates an empty slot for a new key.
    Slot& slot = slots_[key];
    if (slot.inFlight) {
      // Sent with the id once the reply in flight brings it, so it replaces, not doubles.
      slot.queued = Pending{title, body, std::move(done)};
      // A show after a pending close wins: the id the reply brings is reused by the queued show,
      // not closed.
      slot.closeOnReply = false;
      return;
    }
    send(key, Pending{title, body, std::move(done)});
  }

  void close(const std::string& key) {
    // Noted even for keys without a slot, so recallEarlierRun can close the earlier run's
    // notification for them.
    if (recalling_) recalledCloses_.insert(key);
    auto it = slots_.find(key);
    if (it == slots_.end()) return;
    Slot& slot = it->second;
    if (slot.inFlight) {
      // Drops any queued show and has the Notify reply close the id it brings.
      slot.queued.reset();
      slot.closeOnReply = true;
      return;
    }
    // Never shown, already closed, or closed by the server: there is nothing to send.
    if (slot.id == 0) return;
    closeId(slot.id);
    slot.id = 0;
    remember();
  }

  std::function<void(const std::string&)> handler_;

 public Q_SLOTS:
  void onActionInvoked(uint id, const QString& action) {
    Slot* slot = slotWithId(id);
    // Only the action notify lists as "default" counts.
    if (slot == nullptr || action != QLatin1String("default") || slot->activated) return;
    // Servers may repeat the action or follow it with NotificationClosed: run the handler once.
    slot->activated = true;
    // keyOf finds the map key by the slot's address.
    const std::string key = keyOf(*slot);
    if (handler_) handler_(key);
  }

  void onNotificationClosed(uint id, uint /*reason*/) {
    if (Slot* slot = slotWithId(id)) {
      // Zeroed so a later close of the key sends nothing and a repeated signal no longer matches.
      slot->id = 0;
      remember();
    }
  }

 private:
  // A show's content and callback, carried until its Notify goes out.
  struct Pending {
    std::string title;
    std::string body;
    Done done;
  };
  // Per key: `id` is the server's id, 0 when there is none; `inFlight` is true while a Notify
  // waits for its reply, including the capabilities wait. `closeOnReply` and `queued` say what to
  // do once that reply arrives, and `activated` blocks repeated action signals for the same id.
  struct Slot {
    uint id = 0;
    bool inFlight = false;
    bool closeOnReply = false;
    bool activated = false;
    std::optional<Pending> queued;
  };
  // A fact of the server, asked once per server, and the work waiting for its answer.
  struct Question {
    // Moves from unknown to asking on the first await, then from asking to known or back to
    // unknown in answered.
    enum class State { unknown, asking, known } state = State::unknown;
    std::vector<std::function<void()>> waiting;

    // Runs `then` at once when the answer is known, else after it; true when it must be asked.
    bool await(std::function<void()> then) {
      if (state == State::known) {
        then();
        return false;
      }
      // Queued even when this caller must ask, so the asker's work also runs through answered.
      waiting.push_back(std::move(then));
      if (state == State::asking) return false;
      state = State::asking;
      return true;
    }
    // An unknown answer is asked again by the next one who needs it.
    void answered(bool known) {
      state = known ? State::known : State::unknown;
      // Moved out before running, so work that awaits again lands in a fresh list rather than the
      // one being iterated.
      auto work = std::move(waiting);
      waiting.clear();
      for (auto& then : work) then();
    }
    void forget() {
      // A question being asked stays asking, so its reply still releases the waiting work.
      if (state == State::known) state = State::unknown;
    }
  };

  // A call to the bus daemon itself, not to the notification server.
  static QDBusMessage busMethod(const QString& method, const QVariantList& args) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), method);
    message.setArguments(args);
    return message;
  }

  void call(const QDBusMessage& message, std::function<void(const QDBusMessage&)> onReply) {
    // Parented to this Impl, so a watcher still pending dies with it. Each call ends at the latest
    // after the options' timeout.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, options_.timeoutMs), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [onReply = std::move(onReply)](QDBusPendingCallWatcher* w) {
                       // deleteLater rather than delete, because the watcher is still emitting.
                       w->deleteLater();
                       onReply(w->reply());
                     });
  }

  void withCapabilities(std::function<void()> then) {
    // Only the first caller while the answer is unknown sends GetCapabilities; the others wait in
    // the Question.
    if (!capabilities_.await(std::move(then))) return;
    call(QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities")),
         [this](const QDBusMessage& reply) {
           const bool ok = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
           // markup_ is false after a failed call, so bodies go unescaped until a later answer.
           markup_ = ok && reply.arguments().first().toStringList().contains(QStringLiteral("body-markup"));
           // A server that cannot answer is asked again next time; its Notify reports the error.
           capabilities_.answered(ok);
         });
  }

  void send(const std::string& key, Pending pending) {
    // Set before the capabilities wait, so a show or close arriving meanwhile queues behind this
    // one.
    slots_[key].inFlight = true;
    withCapabilities([this, key, pending = std::move(pending)]() mutable { notify(key, std::move(pending)); });
  }

  void notify(const std::string& key, Pending pending) {
    Slot& slot = slots_[key];
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    if (!options_.desktopEntry.empty()) hints.insert(QStringLiteral("desktop-entry"), qt(options_.desktopEntry));
    // Notify's arguments in the spec's order: app name, replaces id (the slot's, 0 for a new
    // notification), icon, summary, body, actions as id/label pairs, hints, and an expire timeout
    // of -1 for the server's default.
    message.setArguments({qt(options_.appName), slot.id, qt(options_.icon), qt(pending.title),
                          qt(markup_ ? escapeMarkup(pending.body) : pending.body),
                          QStringList{QStringLiteral("default"), QStringLiteral("Open")}, hints, -1});
    call(message, [this, key, done = std::move(pending.done)](const QDBusMessage& reply) {
      Slot& slot = slots_[key];
      slot.inFlight = false;
      Status status;
      if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        // The new id replaces the old one, and a fresh id gets a fresh `activated`.
        slot.id = reply.arguments().first().toUInt();
        slot.activated = false;
        // A close came while the call was in flight, so the id is closed at once and forgotten.
        if (slot.closeOnReply) {
          closeId(slot.id);
          slot.id = 0;
        }
        remember();
      } else {
        // On error the slot keeps whatever id it had before.
        status = Status(StatusCode::unavailable, errorText(QDBusError(reply)));
      }
      slot.closeOnReply = false;
      // The queued show is taken before `done` runs and is sent after it, with the id this reply
      // left in the slot, so it replaces the notification just shown.
      std::optional<Pending> next = std::move(slot.queued);
      slot.queued.reset();
      if (done) done(status);
      if (next) send(key, std::move(*next));
    });
  }

  // The server's NotificationMemory identity, asked once per server; empty when it cannot be
  // told (then nothing is remembered).
  void withIdentity(std::function<void()> then) {
    if (!identity_.await(std::move(then))) return;
    // Captured so the answer can be checked against an owner change during the two calls below.
    const int generation = serverGeneration_;
    auto settle = [this, generation](std::string identity) {
      // A server that changed meanwhile is asked again by the next one who needs it.
      const bool current = generation == serverGeneration_;
      serverIdentity_ = current ? std::move(identity) : std::string();
      // answered(false) leaves the question unknown: the waiting work runs with an empty identity,
      // and the next await asks again.
      identity_.answered(current);
    };
    call(QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetServerInformation")),
         [this, settle](const QDBusMessage& info) {
           // GetServerInformation answers name, vendor, version and spec version; with fewer than
           // three values there is no usable identity.
           if (info.type() != QDBusMessage::ReplyMessage || info.arguments().size() < 3) {
             settle({});
             return;
           }
           const std::string name = info.arguments().at(0).toString().toStdString();
           const std::string version = info.arguments().at(2).toString().toStdString();
           // The bus daemon gives the process id of the name's owner, which serverIdentity pairs
           // with that process's start time.
           call(busMethod(QStringLiteral("GetConnectionUnixProcessID"), {kService}),
                [settle, name, version](const QDBusMessage& pid) {
                  if (pid.type() != QDBusMessage::ReplyMessage || pid.arguments().isEmpty()) {
                    settle({});
                    return;
                  }
                  settle(NotificationMemory::serverIdentity(name, version, pid.arguments().first().toUInt()));
                });
         });
  }

  // Ids an earlier run left on this same server become this run's, so closing their keys takes
  // them away; a key closed while the server was being asked closes its earlier id at once.
  void recallEarlierRun() {
    // An empty record, from a missing or malformed file, means there is nothing to recall.
    NotificationMemory::Record earlier = memory_.recall();
    if (earlier.ids.empty()) return;
    // Holds back remember() so that this run's empty state does not overwrite the earlier record
    // before it is merged.
    recalling_ = true;
    withIdentity([this, earlier = std::move(earlier)] {
      recalling_ = false;
      // An empty identity never matches, so the earlier ids of a server that cannot be identified
      // are ignored.
      if (!serverIdentity_.empty() && serverIdentity_ == earlier.server) {
        for (const auto& [key, id] : earlier.ids) {
          Slot& slot = slots_[key];
          if (recalledCloses_.contains(key)) {
            closeId(id);
          } else if (slot.id == 0 && !slot.inFlight) {
            slot.id = id;
          }
        }
      }
      recalledCloses_.clear();
      // Writes the merged ids, or removes the file when none were adopted or shown.
      remember();
    });
  }

  void remember() {
    // Nothing is kept without a file; while recalling, the remember() at the end of the recall
    // covers this call.
    if (options_.memoryFile.empty() || recalling_) return;
    if (identity_.state != Question::State::known) {
      // Retried once the identity is answered. If that answer is empty, the record has no server
      // and the file is removed.
      withIdentity([this] { remember(); });
      return;
    }
    NotificationMemory::Record record{serverIdentity_, {}};
    for (const auto& [key, slot] : slots_) {
      if (slot.id != 0) record.ids[key] = slot.id;
    }
    // Skips the write when nothing changed since the last successful one.
    if (record == remembered_) return;
    const Status status = memory_.remember(record);
    if (!status.isOk()) {
      log_.error("notifications of this run cannot be taken away by the next: %{public}s", status.message());
      return;
    }
    // Only a successful write updates remembered_, so a failed one is tried again on the next
    // change.
    remembered_ = std::move(record);
  }

  void closeId(uint id) {
    if (id == 0) return;
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    message.setArguments({id});
    call(message, [](const QDBusMessage&) {});  // closing a gone notification is no error of ours
  }

  Slot* slotWithId(uint id) {
    // 0 marks a slot without an id, so it must match nothing.
    if (id == 0) return nullptr;
    for (auto& [key, slot] : slots_) {
      if (slot.id == id) return &slot;
    }
    return nullptr;
  }

  // Found by address; std::map does not move its elements, so the slot reference stays valid.
  std::string keyOf(const Slot& wanted) const {
    for (const auto& [key, slot] : slots_) {
      if (&slot == &wanted) return key;
    }
    return {};
  }

  QDBusConnection bus_;
  Options options_;
  NotificationMemory memory_;
  Logger log_{kLogNotifications};
  QDBusServiceWatcher watcher_;
  Question capabilities_;
  bool markup_ = false;
  std::map<std::string, Slot> slots_;
  // Counts owner changes of the service name.
  int serverGeneration_ = 0;
  Question identity_;
  std::string serverIdentity_;
  bool recalling_ = false;
  // Keys closed while the earlier run's ids were being recalled.
  std::set<std::string> recalledCloses_;
  // The last record written to the file, used to skip writes that would change nothing.
  NotificationMemory::Record remembered_;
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

// Replaces only &, < and >, one character at a time: "a<b & c" becomes "a&lt;b &amp; c".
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
