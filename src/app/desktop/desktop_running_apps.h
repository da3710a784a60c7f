#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDBusConnection>

#include "app/state/running_apps.h"

class QDBusServiceWatcher;

namespace quorvel {

class AppIdentity;
class ClientWindows;

// Running apps from two sources: the window manager's client list, each window resolved to
// its app's desktop-file ID, and the bus names of D-Bus-activatable apps, which own their ID.
class DesktopRunningApps final : public RunningApps {
 public:
  // `windows` may be null (no X display); each of its windows is told apart by `identity`
  // (null only without `windows`).
  // Only the IDs in `busNames` are looked for on `bus`.
  DesktopRunningApps(std::unique_ptr<ClientWindows> windows, std::shared_ptr<const AppIdentity> identity,
                     QDBusConnection bus, std::vector<std::string> busNames);
  ~DesktopRunningApps() override;

  std::vector<std::string> desktopFileIDs() override;
  void setOnChange(std::function<void()> handler) override;

 private:
  std::unique_ptr<ClientWindows> windows_;
  std::shared_ptr<const AppIdentity> identity_;
  QDBusConnection bus_;
  std::vector<std::string> busNames_;
  std::unique_ptr<QDBusServiceWatcher> watcher_;
  std::function<void()> onChange_;
};

}  // namespace quorvel
