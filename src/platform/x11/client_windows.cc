/*
 * Follows the window manager's _NET_CLIENT_LIST on the root window. The constructor registers a
 * property-change handler and calls connect, which selects those changes again whenever the
 * connection's generation differs from the one recorded. list, textProperty and cardinalProperty
 * each call connect first, so they resume on a new stream after the server comes back. Notices are
 * merged: listChanged posts a single zero-delay task to the Qt loop, scoped to context_. Changes
 * read together therefore produce one callback, and tasks still pending are dropped when the
 * object goes away.
 */
#include "platform/x11/client_windows.h"

#include <QObject>
#include <QTimer>
#include <xcb/xcb.h>

#include "platform/x11/x11_connection.h"
#include "platform/x11/xcb_reply.h"

namespace quorvel {
namespace {

// Added to what the connection's other parts select on the root; other clients get their own copy.
constexpr std::uint32_t kRootChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;

}  // namespace

ClientWindows::ClientWindows(X11Connection& connection)
    : connection_(connection), context_(std::make_unique<QObject>()) {
  handler_ = connection.addEventHandler([this](const xcb_generic_event_t& event) {
    if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return;
    const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    // When the atom could not be interned, clientList_ is XCB_ATOM_NONE and no event counts as a
    // list change.
    if (property.window == connection_.root() && property.atom == clientList_ && clientList_ != XCB_ATOM_NONE)
      listChanged();
  });
  (void)connect();
}

ClientWindows::~ClientWindows() {
  // Deselects only on the stream where the selection was made; a newer stream never received it.
  if (generation_ != 0 && generation_ == connection_.generation()) connection_.deselectEvents(connection_.root(), kRootChanges);
  connection_.removeEventHandler(handler_);
}

bool ClientWindows::connect() const {
  if (!connection_.restore().isOk()) return false;
  // Records the generation and interns the atom before selecting, so the handler compares against
  // this stream's atom.
  if (generation_ != connection_.generation()) {
    generation_ = connection_.generation();
    clientList_ = connection_.atom("_NET_CLIENT_LIST");
    connection_.selectEvents(connection_.root(), kRootChanges);
    // Flushed so the selection reaches the server now rather than with the next request.
    xcb_flush(connection_.get());
  }
  return true;
}

void ClientWindows::listChanged() {
  if (notifyPosted_) return;
  notifyPosted_ = true;
  // Running the handler from the loop keeps it out of whichever read delivered the event.
  QTimer::singleShot(0, context_.get(), [this] {
    notifyPosted_ = false;
    if (!onChange_) return;
    // The copy lets the handler call setOnListChange and replace itself without destroying the
    // function that is running.
    auto handler = onChange_;  // may replace itself
    handler();
  });
}

std::vector<ClientWindows::Window> ClientWindows::list() const {
  std::vector<Window> out;
  if (!connect() || clientList_ == XCB_ATOM_NONE) return out;
  xcb_connection_t* c = connection_.get();
  auto reply = xcbReply(c, xcb_get_property_reply,
                        xcb_get_property(c, 0, connection_.root(), clientList_, XCB_ATOM_WINDOW, 0, 1 << 16));
  if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32) {
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    out.assign(windows, windows + count);
  }
  return out;
}

std::optional<std::string> ClientWindows::textProperty(Window window, std::string_view name) const {
  if (!connect()) return std::nullopt;
  const xcb_atom_t atom = connection_.atom(name);
  if (atom == XCB_ATOM_NONE) return std::nullopt;
  xcb_connection_t* c = connection_.get();
  auto reply = xcbReply(c, xcb_get_property_reply,
                        xcb_get_property(c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024));
  if (!reply || reply->format != 8 || (reply->type != connection_.atom("UTF8_STRING") && reply->type != XCB_ATOM_STRING)) {
    return std::nullopt;
  }
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
  return std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

std::optional<std::uint32_t> ClientWindows::cardinalProperty(Window window, std::string_view name) const {
  if (!connect()) return std::nullopt;
  const xcb_atom_t atom = connection_.atom(name);
  if (atom == XCB_ATOM_NONE) return std::nullopt;
  xcb_connection_t* c = connection_.get();
  auto reply = xcbReply(c, xcb_get_property_reply, xcb_get_property(c, 0, window, atom, XCB_ATOM_CARDINAL, 0, 1));
  if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
    return std::nullopt;
  }
  // The first 32-bit value; the request asks for only one.
  return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

void ClientWindows::setOnListChange(std::function<void()> handler) { onChange_ = std::move(handler); }

}  // namespace quorvel
