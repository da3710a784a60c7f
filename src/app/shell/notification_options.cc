/*
 * Builds the fixed notification options: the display name, plus the bundle ID as both the desktop
 * entry and the icon name.
 */
#include "app/shell/notification_options.h"

#include "shared/quorvel_identifiers.h"

namespace quorvel {

FreedesktopNotifications::Options notificationOptions() {
  return {.appName = "Quorvel", .desktopEntry = QuorvelIdentifiers::appBundleID(), .icon = QuorvelIdentifiers::appBundleID()};
}

}  // namespace quorvel
