#include "platform/x11/x11_secure_input.h"

#include "platform/x11/window_properties.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/xcb_reply.h"

namespace quorvel {

X11SecureInput::X11SecureInput(std::string display) : display_(std::move(display)) {}

X11SecureInput::~X11SecureInput() = default;

Status X11SecureInput::connect() { return X11Connection::reopenIfBroken(connection_, display_); }

Result<bool> X11SecureInput::isEnabled() {
  QUORVEL_RETURN_IF_ERROR(connect());
  xcb_connection_t* c = connection_->get();
  auto reply = xcbReply(c, xcb_grab_keyboard_reply,
                        xcb_grab_keyboard(c, 1, connection_->root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                          XCB_GRAB_MODE_ASYNC));
  if (!reply) return X11Connection::lostStatus();
  switch (reply->status) {
    case XCB_GRAB_STATUS_SUCCESS:
      xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
      QUORVEL_RETURN_IF_ERROR(connection_->sync());
      return false;
    case XCB_GRAB_STATUS_ALREADY_GRABBED:
    case XCB_GRAB_STATUS_FROZEN:
      return true;
    default:  // NotViewable, InvalidTime: the root is always viewable, so only a clock oddity
      return Status(StatusCode::unavailable, "the keyboard grab probe got no answer");
  }
}

std::optional<WindowFacts> X11SecureInput::holder() {
  if (!connect().isOk()) return std::nullopt;
  xcb_connection_t* c = connection_->get();
  auto focus = xcbReply(c, xcb_get_input_focus_reply, xcb_get_input_focus(c));
  if (!focus) return std::nullopt;
  const auto client = clientWindowFor(*connection_, focus->focus);
  if (!client) return std::nullopt;
  WindowFacts facts = readWindowFacts(*connection_, *client);
  if (facts.pid <= 0) return std::nullopt;
  return facts;
}

}  // namespace quorvel
