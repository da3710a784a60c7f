#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDBusConnection>

#include "app/state/running_apps.h"

class QDBusServiceWatcher;

namespace quorvel {

class ClientWindows;

// Running apps from two sources: the window manager's client list, each window resolved to
// its app's desktop-file ID, and the bus names of D-Bus-activatable apps, which own their ID.
class DesktopRunningApps final : public RunningApps {
 public:
  using Window = std::uint32_t;
  // A window to its app's desktop-file ID, when it can be told.
  using Resolver = std::function<std::optional<std::string>(Window)>;

  // `windows` may be null (no X display). Only the IDs in `busNames` are looked for on `bus`.
  DesktopRunningApps(std::unique_ptr<ClientWindows> windows, Resolver resolver, QDBusConnection bus,
                     std::vector<std::string> busNames);
  ~DesktopRunningApps() override;

  std::vector<std::string> desktopFileIDs() override;
  void setOnChange(std::function<void()> handler) override;

 private:
  std::unique_ptr<ClientWindows> windows_;
  Resolver resolver_;
  QDBusConnection bus_;
  std::vector<std::string> busNames_;
  std::unique_ptr<QDBusServiceWatcher> watcher_;
  std::function<void()> onChange_;
};

}  // namespace quorvel
