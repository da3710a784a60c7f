#pragma once

#include <xcb/xcb.h>

#include <cstdint>

namespace quorvel {

class X11Connection;

// Keeps the press and release of one modifier key (the hotkey) from reading as a lone tap of it
// to the app in front and the window manager (Qt opens its menu bar on a lone Alt, desktops
// their launcher on a lone Super): when the key goes down, a key that types nothing (a keycode
// without keysyms) is pressed and released through XTest, as any key pressed while holding it
// would. Reads the raw key events the hotkey monitor selects on the shared connection, so it
// acts only while that runs. GUI thread only.
class LoneTapGuard {
 public:
  // `connection` must outlive the object.
  explicit LoneTapGuard(X11Connection& connection);
  ~LoneTapGuard();
  LoneTapGuard(const LoneTapGuard&) = delete;
  LoneTapGuard& operator=(const LoneTapGuard&) = delete;

  // The X keycode guarded from now on; 0 guards none.
  void guard(std::uint8_t xKeycode);

 private:
  void keyEvent(const xcb_generic_event_t& event);
  // Presses and releases the highest keycode the keymap leaves empty (typing lends the lowest).
  void tapNeutralKey();

  X11Connection& connection_;
  int handler_ = 0;
  std::uint8_t keycode_ = 0;
  bool down_ = false;  // the guarded key is held
};

}  // namespace quorvel
