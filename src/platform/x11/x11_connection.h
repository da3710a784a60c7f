#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/base/result.h"

namespace quorvel {

// One xcb connection of our own to an X display, with its default root window. Used by one
// thread at a time. Other layers never include this header.
class X11Connection {
 public:
  // `display` empty means $DISPLAY. Unavailable (with the reason) when no server answers.
  static Result<std::unique_ptr<X11Connection>> open(const std::string& display = {});
  // Leaves `connection` as it is while it works, dropping the events queued on it (for users
  // that read none: the server sends every client each keymap change); otherwise opens it
  // afresh on `display`.
  static Status reopenIfBroken(std::unique_ptr<X11Connection>& connection, const std::string& display);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  xcb_connection_t* get() const { return connection_; }
  xcb_window_t root() const { return root_; }
  // True once the server has gone away or the stream broke; every later request fails.
  bool broken() const;
  // The error to return when `broken()`: "the X server went away".
  static Status lostStatus();
  // A round trip: everything sent before has been processed by the server.
  Status sync();
  // Frees the events that arrived unread.
  void dropEvents();
  // Interned atom (cached); XCB_ATOM_NONE when the server cannot answer.
  xcb_atom_t atom(std::string_view name);
  // The extension's major opcode, or 0 when the server lacks it.
  std::uint8_t extensionOpcode(xcb_extension_t* extension);

 private:
  X11Connection(xcb_connection_t* connection, xcb_window_t root);

  xcb_connection_t* connection_;
  xcb_window_t root_;
  std::unordered_map<std::string, xcb_atom_t> atoms_;
};

}  // namespace quorvel
