#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "app/support/notification_posting.h"
#include "platform/log/logger.h"

namespace quorvel {

class NotificationServer;
class Scheduler;

// The app's one gateway to desktop notifications: at most one notification per topic, the
// newest post or remove of a topic always wins, and a click runs the topic's handler. A
// notification only repeats what the HUD shows, so a missing, refusing or failing server is
// only logged. GUI thread only.
class AppNotifier {
 public:
  enum class Topic { secureInput, microphone };
  static constexpr std::array<Topic, 2> allTopics{Topic::secureInput, Topic::microphone};
  // "secure-input", "microphone": the notification's identifier.
  static std::string_view rawValue(Topic topic);
  // The topic whose raw value is exactly `raw`.
  static std::optional<Topic> topic(std::string_view raw);

  class Poster;

  // `server` carries the notifications; `scheduler` runs each post on a later turn.
  AppNotifier(Scheduler& scheduler, std::unique_ptr<NotificationServer> server);
  ~AppNotifier();
  AppNotifier(const AppNotifier&) = delete;
  AppNotifier& operator=(const AppNotifier&) = delete;

  // Starts listening for clicks and takes away notifications of every topic this notifier
  // still knows of. Once, during launch, before any post.
  void install();

  // A poster bound to `topic`. It does nothing once this notifier is gone.
  std::unique_ptr<NotificationPosting> poster(Topic topic);

  void post(Topic topic, const QString& title, const QString& body);
  void remove(Topic topic);

  // What runs when the user clicks a topic's notification; filled once at launch.
  std::map<Topic, std::function<void()>> handlers;

 private:
  std::int64_t raise(Topic topic);
  void clicked(std::string_view key);

  Scheduler& scheduler_;
  std::unique_ptr<NotificationServer> server_;
  Logger log_;
  std::map<Topic, std::int64_t> generations_;
  // Deferred work and posters check it before they touch the notifier.
  std::shared_ptr<AppNotifier*> self_;
};

}  // namespace quorvel
