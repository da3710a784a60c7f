#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace quorvel {

class X11Connection;

// The _NET_WM_PING round trip with another client: X delivers a client's events in order, so
// once it answers a ping sent after some keys, it has handled those keys (and every keymap
// change before them). Nothing here blocks: the answer is looked for when asked. Uses the
// connection it is given from one thread.
class ClientPing {
 public:
  // The client window holding `focus` when it answers pings (WM_PROTOCOLS lists _NET_WM_PING).
  static std::optional<xcb_window_t> target(X11Connection& connection, xcb_window_t focus);

  // Pings `client`; an earlier ping's answer no longer counts.
  void send(X11Connection& connection, xcb_window_t client);
  // Whether the latest ping has been answered. Reads the events that arrived meanwhile (and
  // drops them: they are only the root's notices).
  bool answered(X11Connection& connection);
  // Stops listening for the answer (the root's notices would pile up unread).
  void stop(X11Connection& connection);

 private:
  std::uint32_t serial_ = 0;
  xcb_window_t client_ = XCB_NONE;
  bool answered_ = false;
  bool watching_ = false;  // the root's notices selected, where answers arrive
};

}  // namespace quorvel
