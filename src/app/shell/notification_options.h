#pragma once

#include "platform/desktop/freedesktop_notifications.h"

namespace quorvel {

// The app's name, desktop entry and icon, as each of its notifications names them.
FreedesktopNotifications::Options notificationOptions();

}  // namespace quorvel
