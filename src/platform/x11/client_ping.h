#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace quorvel {

class X11Connection;

// The _NET_WM_PING round trip with another client: X delivers a client's events in order, so
// once it answers a ping sent after some keys, it has handled those keys (and every keymap
// change before them). Nothing here blocks: the answer is looked for when asked. Uses one
// stream of `connection` from one thread: a new one (after the server went away) needs a new
// ping.
class ClientPing {
 public:
  // The client window holding `focus` when it answers pings (WM_PROTOCOLS lists _NET_WM_PING).
  static std::optional<xcb_window_t> target(X11Connection& connection, xcb_window_t focus);

  // `connection` must outlive the object.
  explicit ClientPing(X11Connection& connection);
  ~ClientPing();
  ClientPing(const ClientPing&) = delete;
  ClientPing& operator=(const ClientPing&) = delete;

  // Pings `client`; an earlier ping's answer no longer counts.
  void send(xcb_window_t client);
  // Whether the latest ping has been answered. Reads the events that arrived meanwhile.
  bool answered();
  // Stops listening for the answer (the root's notices would pile up unread).
  void stop();

 private:
  void message(const xcb_generic_event_t& event);

  X11Connection& connection_;
  int handler_ = 0;
  std::uint32_t serial_ = 0;
  xcb_window_t client_ = XCB_NONE;
  bool answered_ = false;
  bool watching_ = false;  // the root's notices selected, where answers arrive
};

}  // namespace quorvel
