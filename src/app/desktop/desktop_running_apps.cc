/*
 * Lists running apps as desktop-file IDs from two sources: each client window's properties
 * resolved through the AppIdentity, then those watched bus names currently registered on the bus.
 * A QDBusServiceWatcher on those names and the window list's own change callback both lead to the
 * one handler given to setOnChange, and neither reaches the caller before that call.
 */
#include "app/desktop/desktop_running_apps.h"

#include <cstdint>
#include <limits>

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QString>
#include <QStringList>

#include "platform/desktop/app_identity.h"
#include "platform/desktop/window_facts.h"
#include "platform/x11/client_windows.h"

namespace quorvel {

namespace {

// What a window says about its app, as the identity resolver reads it.
WindowFacts factsOf(const ClientWindows& windows, ClientWindows::Window window) {
  WindowFacts facts;
  facts.gtkApplicationId = windows.textProperty(window, "_GTK_APPLICATION_ID").value_or("");
  // "instance\0class\0"
  const std::string wmClass = windows.textProperty(window, "WM_CLASS").value_or("");
  // WM_CLASS holds two NUL-terminated strings. For example "xterm\0XTerm\0" gives instance "xterm"
  // and class "XTerm"; text with no NUL becomes the whole instance and leaves the class empty.
  const std::size_t split = wmClass.find('\0');
  facts.wmClassInstance = wmClass.substr(0, split);
  if (split != std::string::npos) {
    const std::string rest = wmClass.substr(split + 1);
    facts.wmClassClass = rest.substr(0, rest.find('\0'));
  }
  const std::uint32_t pid = windows.cardinalProperty(window, "_NET_WM_PID").value_or(0);
  // A PID too large for pid_t reads as 0, the same as a window with no _NET_WM_PID.
  facts.pid = pid <= static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max()) ? static_cast<pid_t>(pid) : 0;
  return facts;
}

}  // namespace

DesktopRunningApps::DesktopRunningApps(std::unique_ptr<ClientWindows> windows,
                                       std::shared_ptr<const AppIdentity> identity, QDBusConnection bus,
                                       std::vector<std::string> busNames)
    : windows_(std::move(windows)), identity_(std::move(identity)), bus_(std::move(bus)), busNames_(std::move(busNames)) {
  QStringList names;
  for (const std::string& name : busNames_) names << QString::fromStdString(name);
  watcher_ = std::make_unique<QDBusServiceWatcher>();
  watcher_->setConnection(bus_);
  watcher_->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
  watcher_->setWatchedServices(names);
  // The watcher is its own context object, so the connection ends with it. The lambda reads
  // onChange_ each time the signal fires, so a later setOnChange takes effect.
  QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, watcher_.get(), [this] {
    if (onChange_) onChange_();
  });
}

DesktopRunningApps::~DesktopRunningApps() = default;

std::vector<std::string> DesktopRunningApps::desktopFileIDs() {
  std::vector<std::string> ids;
  if (windows_) {
    for (const ClientWindows::Window window : windows_->list()) {
      // Windows the resolver cannot place are skipped, and several windows of one app each push
      // its ID, so the list can hold duplicates.
      if (auto id = identity_->resolve(factsOf(*windows_, window))) ids.push_back(std::move(*id));
    }
  }
  if (bus_.isConnected()) {
    for (const std::string& name : busNames_) {
      // One blocking bus call per name; an error reply's value() is false, so that name counts as
      // not running.
      if (bus_.interface()->isServiceRegistered(QString::fromStdString(name)).value()) ids.push_back(name);
    }
  }
  return ids;
}

void DesktopRunningApps::setOnChange(std::function<void()> handler) {
  // Copied rather than moved, because the window list takes the original.
  onChange_ = handler;
  if (windows_) windows_->setOnListChange(std::move(handler));
}

}  // namespace quorvel
