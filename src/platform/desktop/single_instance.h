#pragma once

#include <functional>
#include <memory>
#include <string>

class QDBusConnection;

namespace quorvel {

// One running app per session: the first launch owns the bus name = the app's desktop-file ID
// and serves org.freedesktop.Application on the path derived from it; a later launch finds
// the name taken, asks the first to Activate and should exit 0. GUI thread.
class SingleInstance {
 public:
  enum class Outcome {
    primary,    // this process owns the name: run
    activated,  // another process owns it and was asked to show itself: exit 0
    noBus,      // no session bus, or the claim failed: run without the guard
  };

  // `desktopId` must be a valid desktop-file ID (DesktopEntry::isValidId).
  SingleInstance(const QDBusConnection& bus, std::string desktopId);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Claims the name, or activates its owner. Blocks for at most `timeoutMs` per call, before
  // the app shows anything. `onActivate` runs on the GUI thread for each Activate a later
  // launch (or the desktop) sends while this object lives.
  Outcome claim(std::function<void()> onActivate, int timeoutMs = 5000);

  // "/" + the ID with '.' as '/' and '-' as '_' (the org.freedesktop.Application rule).
  static std::string objectPath(const std::string& desktopId);

 private:
  class Adaptor;
  std::unique_ptr<QDBusConnection> bus_;
  std::string desktopId_;
  std::unique_ptr<Adaptor> adaptor_;
};

}  // namespace quorvel
