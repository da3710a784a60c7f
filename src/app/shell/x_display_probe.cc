#include "app/shell/x_display_probe.h"

#include <xcb/xcb.h>

namespace quorvel {

bool xDisplayReachable() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool reachable = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);  // also frees a failed connection
  return reachable;
}

}  // namespace quorvel
