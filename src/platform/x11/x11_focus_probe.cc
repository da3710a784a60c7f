#include "platform/x11/x11_focus_probe.h"

#include "platform/x11/window_properties.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/xcb_reply.h"

namespace quorvel {

Result<std::optional<FocusToken>> X11FocusProbe::focus() {
  QUORVEL_RETURN_IF_ERROR(connection_.restore());
  xcb_connection_t* c = connection_.get();
  auto reply = xcbReply(c, xcb_get_input_focus_reply, xcb_get_input_focus(c));
  if (!reply) return X11Connection::lostStatus();
  const auto client = clientWindowFor(connection_, reply->focus);
  if (connection_.broken()) return X11Connection::lostStatus();
  if (!client) return std::optional<FocusToken>();
  return std::optional<FocusToken>(FocusToken{reply->focus, *client});
}

Result<std::optional<WindowFacts>> X11FocusProbe::focusedWindowFacts() {
  QUORVEL_ASSIGN_OR_RETURN(const std::optional<FocusToken> token, focus());
  if (!token) return std::optional<WindowFacts>();
  WindowFacts facts = readWindowFacts(connection_, token->client);
  if (connection_.broken()) return X11Connection::lostStatus();
  return std::optional<WindowFacts>(std::move(facts));
}

bool X11FocusProbe::pointerOnFocusedWindow() {
  const auto token = focus();
  if (!token.isOk() || !token.value()) return false;
  xcb_connection_t* c = connection_.get();
  const xcb_window_t window = token.value()->client;
  const auto pointerCookie = xcb_query_pointer(c, window);
  const auto geometryCookie = xcb_get_geometry(c, window);
  auto pointer = xcbReply(c, xcb_query_pointer_reply, pointerCookie);
  auto geometry = xcbReply(c, xcb_get_geometry_reply, geometryCookie);
  if (!pointer || !geometry || !pointer->same_screen) return false;
  return pointer->win_x >= 0 && pointer->win_y >= 0 && pointer->win_x < geometry->width &&
         pointer->win_y < geometry->height;
}

}  // namespace quorvel
