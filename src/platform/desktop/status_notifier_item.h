#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/dbus_menu.h"

class QDBusConnection;

namespace quorvel {

// An item in a panel that hosts status notifier items: org.kde.StatusNotifierItem at
// /StatusNotifierItem under a name of its own, registered with the panel's
// org.kde.StatusNotifierWatcher, its menu a DbusMenu at /MenuBar that the host opens on a
// click (ItemIsMenu). The item carries pixmaps, not icon names, so no icon theme is needed;
// its title is what hosts read as its accessible name. GUI thread only.
class StatusNotifierItem {
 public:
  // ARGB32, one 32-bit value per pixel in network byte order, rows top to bottom.
  struct Pixmap {
    int width = 0;
    int height = 0;
    std::string argb;
  };

  struct ToolTip {
    std::string title;
    std::string text;  // hosts may read a small markup subset: escape it
  };

  // `id` names the app to the host (the Id property).
  StatusNotifierItem(const QDBusConnection& bus, std::string id);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Whether a watcher owns its name on `bus` now (asks the bus daemon, not the panel).
  static bool watcherRunning(const QDBusConnection& bus);

  // Asks the watcher that runs now to show the item; `done` gets whether it took it. Call again
  // when a new watcher appears.
  void registerWithWatcher(std::function<void(bool registered)> done);
  // The name the item is served under; empty when the bus refused it.
  const std::string& serviceName() const;

  DbusMenu& menu();

  // Each sends its change signal only when the value changed.
  void setIcon(std::vector<Pixmap> pixmaps);
  void setTitle(const std::string& title);
  void setToolTip(ToolTip toolTip);
  const std::string& title() const;
  const ToolTip& toolTip() const;

  // A host that asks the item itself to show its menu (Activate, ContextMenu), at a point on
  // the screen.
  void setMenuRequested(std::function<void(int x, int y)> handler);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel
