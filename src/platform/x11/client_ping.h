#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace quorvel {

class X11Connection;

// The _NET_WM_PING round trip with another client: X delivers a client's events in order, so
// once it answers a ping sent after some keys, it has handled those keys (and every keymap
// change before them). Uses the connection it is given from one thread.
class ClientPing {
 public:
  // The client window holding `focus` when it answers pings (WM_PROTOCOLS lists _NET_WM_PING).
  static std::optional<xcb_window_t> target(X11Connection& connection, xcb_window_t focus);

  // Pings `client` and waits at most `limit` for its answer; false when none came in time.
  // Other events arriving on the connection meanwhile are dropped.
  bool roundTrip(X11Connection& connection, xcb_window_t client, std::chrono::milliseconds limit);

 private:
  std::uint32_t serial_ = 0;
  bool watching_ = false;  // StructureNotify selected on the root, where answers arrive
};

}  // namespace quorvel
