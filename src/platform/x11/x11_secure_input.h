#pragma once

#include <xcb/xcb.h>

#include <optional>

#include "platform/base/result.h"
#include "platform/desktop/window_facts.h"

namespace quorvel {

class X11Connection;

// Secure input on X11: another client holds the keyboard grab, as password prompts, screen
// lockers, menus and xterm's Secure Keyboard do (typed keys would reach it, not the app in
// front). GUI thread only.
class X11SecureInput {
 public:
  // `connection` must outlive the object.
  explicit X11SecureInput(X11Connection& connection);
  ~X11SecureInput();
  X11SecureInput(const X11SecureInput&) = delete;
  X11SecureInput& operator=(const X11SecureInput&) = delete;

  // Whether another client holds the keyboard grab. For a newly focused window it asks for the
  // grab itself: refused (AlreadyGrabbed, Frozen) means another client holds it, whose grab
  // stays untouched; granted means nobody does, and it is released at once (the window sees a
  // FocusOut/FocusIn pair in grab mode, and one in ungrab mode). From then on, while that
  // window keeps the focus, it only reads the window's focus events, which changes nothing for
  // it: a FocusOut in grab mode means someone took the keyboard, a FocusIn in normal or ungrab
  // mode that it is free again.
  Result<bool> isEnabled();
  // X cannot name a grab's holder: when the grab was seen taking the keyboard from the watched
  // window and the focus went along (as prompts do), its holder is the client of the focused
  // window. None when the focus stayed on the window the grab was taken from (a menu, Secure
  // Keyboard), when the first probe of a newly focused window found the grab already there (a
  // popup, the window manager: anyone's), or when not even its pid is known.
  std::optional<WindowFacts> holder();

 private:
  Status connect();
  void focusEvent(const xcb_generic_event_t& event);
  void watch(xcb_window_t window);

  X11Connection& connection_;
  int handler_ = 0;
  std::uint64_t generation_ = 0;     // the stream `watched_` was selected on
  xcb_window_t watched_ = XCB_NONE;  // the focused window whose focus events we read
  bool grabbed_ = false;             // someone took the keyboard from it
  xcb_window_t grabFocus_ = XCB_NONE;  // where the focus went along with a grab seen taken
};

}  // namespace quorvel
