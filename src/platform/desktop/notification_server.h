#pragma once

#include <functional>
#include <string>

#include "platform/base/status.h"

namespace quorvel {

// The desktop's notification service, seen as one notification per key: showing a key again
// replaces its notification, closing takes it away. Every answer and callback arrives on the
// GUI thread; no call blocks.
class NotificationServer {
 public:
  using Done = std::function<void(Status)>;

  virtual ~NotificationServer() = default;

  // Whether a server runs or can be started.
  virtual void checkAllowed(std::function<void(bool allowed)> answer) = 0;
  // Shows (or replaces) the notification of `key`; `done` gets the server's error, if any. A
  // show that a later show or close of the same key overtakes before it reached the server is
  // dropped without `done`.
  virtual void show(const std::string& key, const std::string& title, const std::string& body,
                    Done done) = 0;
  // Takes the notification of `key` away, also one still on its way to the server.
  virtual void close(const std::string& key) = 0;
  // Called with a notification's key when the user clicks it (its default action), once.
  virtual void setActivationHandler(std::function<void(const std::string& key)> handler) = 0;
};

}  // namespace quorvel
