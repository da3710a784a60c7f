#include "platform/x11/x11_secure_input.h"

#include "platform/x11/window_properties.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/xcb_reply.h"

namespace quorvel {

X11SecureInput::X11SecureInput(X11Connection& connection)
    : connection_(connection),
      handler_(connection.addEventHandler([this](const xcb_generic_event_t& event) { focusEvent(event); })) {}

X11SecureInput::~X11SecureInput() {
  watch(XCB_NONE);
  connection_.removeEventHandler(handler_);
}

Status X11SecureInput::connect() {
  QUORVEL_RETURN_IF_ERROR(connection_.restore());
  if (generation_ != connection_.generation()) {
    // A new stream selects nothing yet.
    generation_ = connection_.generation();
    watched_ = XCB_NONE;
    grabbed_ = false;
    grabFocus_ = XCB_NONE;
  }
  return Status::ok();
}

void X11SecureInput::focusEvent(const xcb_generic_event_t& event) {
  const std::uint8_t type = event.response_type & 0x7f;
  if (type != XCB_FOCUS_IN && type != XCB_FOCUS_OUT) return;
  const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(&event);
  if (focus->event != watched_ || watched_ == XCB_NONE || focus->detail == XCB_NOTIFY_DETAIL_POINTER) return;
  if (type == XCB_FOCUS_OUT) {
    if (focus->mode == XCB_NOTIFY_MODE_GRAB) grabbed_ = true;
  } else {
    // A grab taken on this very window, or the focus back while one is held; a plain FocusIn
    // or one back from a grab means none is.
    grabbed_ = focus->mode == XCB_NOTIFY_MODE_GRAB || focus->mode == XCB_NOTIFY_MODE_WHILE_GRABBED;
  }
}

void X11SecureInput::watch(xcb_window_t window) {
  if (watched_ != XCB_NONE && generation_ == connection_.generation())
    connection_.deselectEvents(watched_, XCB_EVENT_MASK_FOCUS_CHANGE);
  watched_ = window;
  grabbed_ = false;
  if (window == XCB_NONE) return;
  // Our own event mask on that window: its owner's selection stays as it is.
  connection_.selectEvents(window, XCB_EVENT_MASK_FOCUS_CHANGE);
}

Result<bool> X11SecureInput::isEnabled() {
  QUORVEL_RETURN_IF_ERROR(connect());
  xcb_connection_t* c = connection_.get();
  connection_.dispatchEvents();
  auto focus = xcbReply(c, xcb_get_input_focus_reply, xcb_get_input_focus(c));
  if (!focus) return X11Connection::lostStatus();
  if (watched_ != XCB_NONE && focus->focus == watched_) return grabbed_;

  const bool tookFocus = watched_ != XCB_NONE && grabbed_;
  watch(XCB_NONE);
  auto reply = xcbReply(c, xcb_grab_keyboard_reply,
                        xcb_grab_keyboard(c, 1, connection_.root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                          XCB_GRAB_MODE_ASYNC));
  if (!reply) return X11Connection::lostStatus();
  switch (reply->status) {
    case XCB_GRAB_STATUS_SUCCESS:
      grabFocus_ = XCB_NONE;
      xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
      // Selected only after our own grab ended: its FocusOut/FocusIn pairs are no sign.
      // None (0) and PointerRoot (1) name no window to watch.
      if (focus->focus > XCB_INPUT_FOCUS_POINTER_ROOT) watch(focus->focus);
      QUORVEL_RETURN_IF_ERROR(connection_.sync());
      return false;
    case XCB_GRAB_STATUS_ALREADY_GRABBED:
    case XCB_GRAB_STATUS_FROZEN:
      // Known only while the focus stays where that grab took it.
      if (tookFocus) {
        grabFocus_ = focus->focus;
      } else if (focus->focus != grabFocus_) {
        grabFocus_ = XCB_NONE;
      }
      return true;
    default:  // NotViewable, InvalidTime: the root is always viewable, so only a clock oddity
      return Status(StatusCode::unavailable, "the keyboard grab probe got no answer");
  }
}

std::optional<WindowFacts> X11SecureInput::holder() {
  if (!connect().isOk() || grabFocus_ == XCB_NONE) return std::nullopt;
  xcb_connection_t* c = connection_.get();
  auto focus = xcbReply(c, xcb_get_input_focus_reply, xcb_get_input_focus(c));
  if (!focus || focus->focus != grabFocus_) return std::nullopt;
  const auto client = clientWindowFor(connection_, focus->focus);
  if (!client) return std::nullopt;
  WindowFacts facts = readWindowFacts(connection_, *client);
  if (facts.pid <= 0) return std::nullopt;
  return facts;
}

}  // namespace quorvel
