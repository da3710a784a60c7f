#pragma once

#include <functional>
#include <memory>

class QDBusConnection;

namespace quorvel {

// The desktop's look as the XDG settings portal tells it: `color-scheme` 1 in
// "org.freedesktop.appearance" is dark (0 and 2 are light), and `enable-animations` false in
// "org.gnome.desktop.interface" asks for reduced motion. Without a portal, or for a value it
// does not have, the look is light and animated. Asynchronous; GUI thread only.
class PortalSettings {
 public:
  struct Look {
    bool dark = false;
    bool reduceMotion = false;
    friend bool operator==(const Look&, const Look&) = default;
  };

  // `changed` gets the look once both values were read, then after every change the portal
  // announces (SettingChanged, from the portal's owner only).
  PortalSettings(const QDBusConnection& bus, std::function<void(const Look&)> changed);
  ~PortalSettings();
  PortalSettings(const PortalSettings&) = delete;
  PortalSettings& operator=(const PortalSettings&) = delete;

  const Look& look() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel
