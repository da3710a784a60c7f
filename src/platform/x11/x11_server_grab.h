#pragma once

#include <xcb/xcb.h>

#include "platform/x11/x11_connection.h"

namespace quorvel {

// While it lives, the server runs only this connection's requests: what it asks and what it
// then sends meet the same state, which no other client (a window manager moving the focus, an
// app closing its window) changes in between. The server still takes the devices' input. Keep
// it to a few round trips: every other client waits meanwhile.
class X11ServerGrab {
 public:
  // `connection` must be connected and outlive the object.
  explicit X11ServerGrab(X11Connection& connection) : connection_(connection) { xcb_grab_server(connection_.get()); }
  ~X11ServerGrab() {
    xcb_ungrab_server(connection_.get());
    xcb_flush(connection_.get());
  }
  X11ServerGrab(const X11ServerGrab&) = delete;
  X11ServerGrab& operator=(const X11ServerGrab&) = delete;

 private:
  X11Connection& connection_;
};

}  // namespace quorvel
