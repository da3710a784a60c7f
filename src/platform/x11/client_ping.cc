#include "platform/x11/client_ping.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>

#include "platform/x11/window_properties.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/xcb_reply.h"

namespace quorvel {

std::optional<xcb_window_t> ClientPing::target(X11Connection& connection, xcb_window_t focus) {
  const std::optional<xcb_window_t> client = clientWindowFor(connection, focus);
  if (!client) return std::nullopt;
  xcb_connection_t* c = connection.get();
  const xcb_atom_t protocols = connection.atom("WM_PROTOCOLS");
  const xcb_atom_t ping = connection.atom("_NET_WM_PING");
  if (protocols == XCB_ATOM_NONE || ping == XCB_ATOM_NONE) return std::nullopt;
  auto reply = xcbReply(c, xcb_get_property_reply, xcb_get_property(c, 0, *client, protocols, XCB_ATOM_ATOM, 0, 32));
  if (!reply || reply->format != 32) return std::nullopt;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  const int count = xcb_get_property_value_length(reply.get()) / 4;
  if (std::find(atoms, atoms + count, ping) == atoms + count) return std::nullopt;
  return client;
}

bool ClientPing::roundTrip(X11Connection& connection, xcb_window_t client, std::chrono::milliseconds limit) {
  xcb_connection_t* c = connection.get();
  const xcb_atom_t protocols = connection.atom("WM_PROTOCOLS");
  const xcb_atom_t ping = connection.atom("_NET_WM_PING");
  if (!watching_) {
    // Answers go to the root with StructureNotify or SubstructureRedirect; we may listen to the
    // first (the second belongs to the window manager). Our own event mask only.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, connection.root(), XCB_CW_EVENT_MASK, &mask);
    watching_ = true;
  }
  const std::uint32_t stamp = ++serial_ == 0 ? ++serial_ : serial_;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = client;
  event.type = protocols;
  event.data.data32[0] = ping;
  event.data.data32[1] = stamp;  // echoed back; tells our answer from any other
  event.data.data32[2] = client;
  xcb_send_event(c, 0, client, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  xcb_flush(c);

  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      bool answered = false;
      if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
        answered = m->window == connection.root() && m->type == protocols && m->data.data32[0] == ping &&
                   m->data.data32[1] == stamp && m->data.data32[2] == client;
      }
      std::free(e);
      if (answered) return true;
    }
    if (xcb_connection_has_error(c) != 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    (void)::poll(&fd, 1, static_cast<int>(left.count()));
  }
}

}  // namespace quorvel
