/*
 * Gathers the desktop-file IDs of running apps from two sources and reports changes from both.
 * Window-list changes come through ClientWindows, and bus-name owner changes come through a D-Bus
 * service watcher. Both feed the one handler given to setOnChange.
 */
#include "app/state/desktop_running_apps.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QString>
#include <QStringList>

#include "platform/x11/client_windows.h"

namespace quorvel {

DesktopRunningApps::DesktopRunningApps(std::unique_ptr<ClientWindows> windows, Resolver resolver, QDBusConnection bus,
                                       std::vector<std::string> busNames)
    : windows_(std::move(windows)), resolver_(std::move(resolver)), bus_(std::move(bus)), busNames_(std::move(busNames)) {
  QStringList names;
  for (const std::string& name : busNames_) names << QString::fromStdString(name);
  watcher_ = std::make_unique<QDBusServiceWatcher>();
  watcher_->setConnection(bus_);
  watcher_->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
  watcher_->setWatchedServices(names);
  // The lambda reads onChange_ each time the signal fires, so a handler set later by setOnChange
  // still takes effect. The watcher is also the context object, so the connection ends with it.
  QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, watcher_.get(), [this] {
    if (onChange_) onChange_();
  });
}

DesktopRunningApps::~DesktopRunningApps() = default;

std::vector<std::string> DesktopRunningApps::desktopFileIDs() {
  std::vector<std::string> ids;
  if (windows_) {
    for (const ClientWindows::Window window : windows_->list()) {
      if (auto id = resolver_(window)) ids.push_back(std::move(*id));
    }
  }
  // IDs resolved from windows come first, then bus names. A name is added once when some process
  // owns it, so an ID can appear from both sources. A disconnected bus adds nothing.
  if (bus_.isConnected()) {
    for (const std::string& name : busNames_) {
      if (bus_.interface()->isServiceRegistered(QString::fromStdString(name)).value()) ids.push_back(name);
    }
  }
  return ids;
}

void DesktopRunningApps::setOnChange(std::function<void()> handler) {
  // Copied rather than moved, because the same handler is then moved on to the window list.
  onChange_ = handler;
  if (windows_) windows_->setOnListChange(std::move(handler));
}

}  // namespace quorvel
