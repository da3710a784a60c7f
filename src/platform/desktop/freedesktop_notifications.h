#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/desktop/notification_server.h"

class QDBusConnection;

namespace quorvel {

// NotificationServer over org.freedesktop.Notifications (Desktop Notifications 1.2), with
// asynchronous calls only. Keeps each key's notification id to replace and close it, asks for
// the server's capabilities once per server and escapes the body where the server renders
// markup; the id of a notification whose Notify reply is still on its way is closed or
// replaced as soon as it arrives. Signals count only from the name's owner and only for ids
// this object got. With a memory file, the ids outlive the process: a key closed before any
// show of this run closes the notification an earlier run left on the same server. GUI thread
// only.
class FreedesktopNotifications final : public NotificationServer {
 public:
  struct Options {
    std::string appName;       // shown by the server as the sender
    std::string desktopEntry;  // the app's desktop-file ID, for the "desktop-entry" hint
    std::string icon;          // icon name or absolute path; may be empty
    int timeoutMs = 25'000;    // for each call; a slow server ends in an error, never a hang
    std::filesystem::path memoryFile = {};  // NotificationMemory's file; empty: ids die with the process
  };

  FreedesktopNotifications(const QDBusConnection& bus, Options options);
  ~FreedesktopNotifications() override;

  void checkAllowed(std::function<void(bool allowed)> answer) override;
  void show(const std::string& key, const std::string& title, const std::string& body,
            Done done) override;
  void close(const std::string& key) override;
  void setActivationHandler(std::function<void(const std::string& key)> handler) override;

  // `text` with &, < and > written as entities, for a server that reads bodies as markup.
  static std::string escapeMarkup(const std::string& text);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel
