/*
 * Routes desktop notifications through one server, one key per topic. Every post or remove bumps
 * that topic's generation counter. A post is deferred to a later scheduler turn and then asks the
 * server whether notifications are allowed. It shows only if its generation is still the newest,
 * so a later post or remove always wins. Posters and deferred callbacks reach the notifier through
 * a weak pointer to a shared cell holding `this`, which dies with the notifier.
 */
#include "app/state/app_notifier.h"

#include "app/state/log_categories.h"
#include "app/support/scheduler.h"
#include "platform/desktop/notification_server.h"

namespace quorvel {

// Forwards to the notifier only while `self_` is alive. Once the notifier is destroyed, both calls
// do nothing.
class AppNotifier::Poster final : public NotificationPosting {
 public:
  Poster(Topic topic, std::weak_ptr<AppNotifier*> notifier) : topic_(topic), notifier_(std::move(notifier)) {}

  void post(const QString& title, const QString& body) override {
    if (auto notifier = notifier_.lock()) (*notifier)->post(topic_, title, body);
  }
  void remove() override {
    if (auto notifier = notifier_.lock()) (*notifier)->remove(topic_);
  }

 private:
  Topic topic_;
  std::weak_ptr<AppNotifier*> notifier_;
};

std::string_view AppNotifier::rawValue(Topic topic) {
  switch (topic) {
    case Topic::secureInput: return "secure-input";
    case Topic::microphone: return "microphone";
  }
  return {};
}

// A linear scan over allTopics comparing raw values.
std::optional<AppNotifier::Topic> AppNotifier::topic(std::string_view raw) {
  for (Topic topic : allTopics) {
    if (rawValue(topic) == raw) return topic;
  }
  return std::nullopt;
}

// `self_` is the only strong owner of the cell holding `this`. When the notifier is destroyed,
// every weak copy held by posters, the activation handler and queued work fails to lock.
AppNotifier::AppNotifier(Scheduler& scheduler, std::unique_ptr<NotificationServer> server)
    : scheduler_(scheduler), server_(std::move(server)),
      log_(kLogNotifications),
      self_(std::make_shared<AppNotifier*>(this)) {}

AppNotifier::~AppNotifier() = default;

void AppNotifier::install() {
  server_->setActivationHandler([self = std::weak_ptr<AppNotifier*>(self_)](const std::string& key) {
    if (auto notifier = self.lock()) (*notifier)->clicked(key);
  });
  // Closes any notification left under each topic's key.
  for (Topic topic : allTopics) server_->close(std::string(rawValue(topic)));
}

std::unique_ptr<NotificationPosting> AppNotifier::poster(Topic topic) {
  return std::make_unique<Poster>(topic, self_);
}

// Generations start at 0 in the map, so the first raise of a topic returns 1.
std::int64_t AppNotifier::raise(Topic topic) { return ++generations_[topic]; }

// The generation is taken now, not when the deferred work runs. Title and body are copied to
// std::string for the closures. Each stage locks the weak pointer again because the notifier may
// be destroyed between turns.
void AppNotifier::post(Topic topic, const QString& title, const QString& body) {
  const std::int64_t generation = raise(topic);
  scheduler_.post([self = std::weak_ptr<AppNotifier*>(self_), topic, generation,
                   title = title.toStdString(), body = body.toStdString()] {
    auto alive = self.lock();
    if (!alive) return;
    AppNotifier* notifier = *alive;
    notifier->server_->checkAllowed([self, topic, generation, title, body](bool allowed) {
      auto alive = self.lock();
      if (!alive) return;
      AppNotifier* notifier = *alive;
      const std::string key(rawValue(topic));
      // A refusal is logged even when a newer post has already superseded this one.
      if (!allowed) {
        notifier->log_.info("notifications are not allowed: %{public}s stays in the HUD", key);
        return;
      }
      // A later post or remove of this topic came in while the server was asked.
      if (notifier->generations_[topic] != generation) return;
      notifier->server_->show(key, title, body, [self](Status status) {
        auto alive = self.lock();
        if (!alive || status.isOk()) return;
        (*alive)->log_.error("notification not posted: %{public}s", status.message());
      });
    });
  });
}

// Raising the generation makes any post still waiting on the server's answer give up. The close
// itself happens at once.
void AppNotifier::remove(Topic topic) {
  raise(topic);
  server_->close(std::string(rawValue(topic)));
}

// Keys that match no topic, and topics with no handler or an empty one, are ignored.
void AppNotifier::clicked(std::string_view key) {
  const std::optional<Topic> clickedTopic = topic(key);
  if (!clickedTopic) return;
  auto it = handlers.find(*clickedTopic);
  if (it != handlers.end() && it->second) it->second();
}

}  // namespace quorvel
