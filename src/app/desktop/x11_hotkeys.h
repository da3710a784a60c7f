#pragma once

#include "app/dictation/hotkey_monitor.h"
#include "platform/x11/lone_tap_guard.h"

namespace quorvel {

class X11Session;

// The hotkey from the session's XInput2 raw events, heard on whichever connection the session
// has made last.
class X11Hotkeys final : public HotkeyMonitor {
 public:
  // `session` must outlive the object.
  explicit X11Hotkeys(X11Session& session);
  ~X11Hotkeys() override;

  // Starts the session's listening (see `X11Session::start`).
  void start() override;
  void deliverEarlierThan(double time) override;
  // Right Alt and Right Super: a key that types nothing goes out while it is held.
  void guardLoneTap(std::uint16_t keyCode) override;

 private:
  X11Session& session_;
  LoneTapGuard tapGuard_;
};

}  // namespace quorvel
