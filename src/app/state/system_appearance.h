#pragma once

#include <memory>

#include "platform/desktop/portal_settings.h"

class QDBusConnection;

namespace quorvel {

// Keeps Appearance::current() in step with the desktop's settings portal for as long as it
// lives. The app makes one at launch; until the portal answers (or without one) the
// appearance stays light and animated. GUI thread.
class SystemAppearance {
 public:
  explicit SystemAppearance(const QDBusConnection& bus);

 private:
  PortalSettings portal_;
};

}  // namespace quorvel
