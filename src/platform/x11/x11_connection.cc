#include "platform/x11/x11_connection.h"

#include <cstdlib>

#include "platform/x11/xcb_reply.h"

namespace quorvel {

Result<std::unique_ptr<X11Connection>> X11Connection::open(const std::string& display) {
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
  if (int err = xcb_connection_has_error(c); err != 0) {
    xcb_disconnect(c);
    return Status(StatusCode::unavailable,
                  "cannot connect to the X display " + (display.empty() ? std::string("$DISPLAY") : display) +
                      " (xcb error " + std::to_string(err) + ")");
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) {
    xcb_disconnect(c);
    return Status(StatusCode::unavailable, "the X display has no screen " + std::to_string(screenNumber));
  }
  return std::unique_ptr<X11Connection>(new X11Connection(c, it.data->root));
}

Status X11Connection::reopenIfBroken(std::unique_ptr<X11Connection>& connection, const std::string& display) {
  if (connection && !connection->broken()) {
    connection->dropEvents();
    return Status::ok();
  }
  connection.reset();
  auto opened = open(display);
  if (!opened.isOk()) return opened.status();
  connection = std::move(opened).value();
  return Status::ok();
}

X11Connection::X11Connection(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection), root_(root) {}

X11Connection::~X11Connection() { xcb_disconnect(connection_); }

bool X11Connection::broken() const { return xcb_connection_has_error(connection_) != 0; }

void X11Connection::dropEvents() {
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
}

Status X11Connection::lostStatus() { return Status(StatusCode::unavailable, "the X server went away"); }

Status X11Connection::sync() {
  auto reply = xcbReply(connection_, xcb_get_input_focus_reply, xcb_get_input_focus(connection_));
  if (!reply) return lostStatus();
  return Status::ok();
}

xcb_atom_t X11Connection::atom(std::string_view name) {
  std::string key(name);
  if (auto it = atoms_.find(key); it != atoms_.end()) return it->second;
  auto reply = xcbReply(connection_, xcb_intern_atom_reply,
                        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(key.size()), key.data()));
  if (!reply) return XCB_ATOM_NONE;
  atoms_.emplace(key, reply->atom);
  return reply->atom;
}

std::uint8_t X11Connection::extensionOpcode(xcb_extension_t* extension) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(connection_, extension);
  return ext && ext->present ? ext->major_opcode : 0;
}

}  // namespace quorvel
