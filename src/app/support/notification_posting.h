#pragma once

#include <QString>

namespace quorvel {

// Posts and takes away the notification of one topic; the caller supplies the texts. Neither
// operation reports a failure: a notification only repeats what the HUD already shows.
class NotificationPosting {
 public:
  virtual ~NotificationPosting() = default;
  virtual void post(const QString& title, const QString& body) = 0;
  virtual void remove() = 0;
};

}  // namespace quorvel
