/*
 * Carries out _NET_WM_PING round trips. target checks that the focused client lists ping support.
 * send selects the root's notices on first use, advances the serial and sends the ping. The
 * handler registered in the constructor marks the ping answered when the echo names the root, the
 * serial and the client, and answered pumps pending events before reporting. The root's notices
 * stay selected from send until stop or an answer deselects them.
 */
#include "platform/x11/client_ping.h"

#include <algorithm>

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
  // Requests at most 32 atoms of WM_PROTOCOLS, so _NET_WM_PING listed beyond the 32nd entry is not
  // found.
  auto reply = xcbReply(c, xcb_get_property_reply, xcb_get_property(c, 0, *client, protocols, XCB_ATOM_ATOM, 0, 32));
  if (!reply || reply->format != 32) return std::nullopt;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  // The value length counts bytes; at format 32 each atom takes four of them.
  const int count = xcb_get_property_value_length(reply.get()) / 4;
  if (std::find(atoms, atoms + count, ping) == atoms + count) return std::nullopt;
  return client;
}

ClientPing::ClientPing(X11Connection& connection)
    : connection_(connection),
      handler_(connection.addEventHandler([this](const xcb_generic_event_t& event) { message(event); })) {}

ClientPing::~ClientPing() {
  stop();
  connection_.removeEventHandler(handler_);
}

// Answers go to the root with StructureNotify (Qt) or SubstructureNotify (GTK, as EWMH says),
// each with SubstructureRedirect, which belongs to the window manager.
constexpr std::uint32_t kAnswerMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;

void ClientPing::send(xcb_window_t client) {
  X11Connection& connection = connection_;
  xcb_connection_t* c = connection.get();
  if (!watching_) {
    connection.selectEvents(connection.root(), kAnswerMask);
    watching_ = true;
  }
  // Wraps from 0xFFFFFFFF to 1, so after the first send the serial is never 0.
  serial_ = serial_ + 1 == 0 ? 1 : serial_ + 1;
  client_ = client;
  answered_ = false;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = client;
  event.type = connection.atom("WM_PROTOCOLS");
  event.data.data32[0] = connection.atom("_NET_WM_PING");
  event.data.data32[1] = serial_;  // echoed back; tells our answer from any other
  event.data.data32[2] = client;
  // An empty event mask without propagation sends the event to the client that created the window.
  xcb_send_event(c, 0, client, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  xcb_flush(c);
}

void ClientPing::message(const xcb_generic_event_t& event) {
  // Masking with 0x7f drops the bit X sets on events made by SendEvent, which every answer is.
  if ((event.response_type & 0x7f) != XCB_CLIENT_MESSAGE || !watching_ || client_ == XCB_NONE) return;
  const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(&event);
  if (m->window == connection_.root() && m->type == connection_.atom("WM_PROTOCOLS") &&
      m->data.data32[0] == connection_.atom("_NET_WM_PING") && m->data.data32[1] == serial_ &&
      m->data.data32[2] == client_) {
    answered_ = true;
  }
}

bool ClientPing::answered() {
  connection_.dispatchEvents();
  // Once an answer has arrived, the root's notices are deselected; answered_ stays true until the
  // next send.
  if (answered_) stop();
  return answered_;
}

void ClientPing::stop() {
  if (!watching_) return;
  connection_.deselectEvents(connection_.root(), kAnswerMask);
  watching_ = false;
}

}  // namespace quorvel
