/*
 * Bridges the session's X11 hotkey monitor to the app's HotkeyMonitor: flag changes come back as
 * the flagsChanged signal, and start and delivery go through the session.
 */
#include "app/desktop/x11_hotkeys.h"

#include <algorithm>

#include "app/desktop/x11_session.h"
#include "platform/x11/modifier_keys.h"

namespace quorvel {

X11Hotkeys::X11Hotkeys(X11Session& session) : session_(session), tapGuard_(session.connection()) {
  session_.hotkeys().setOnFlagsChanged([this](std::uint64_t flags, std::uint16_t keyCode, double time) {
    Q_EMIT flagsChanged(flags, keyCode, time);
  });
}

// Unhooks the callback, which captures this, before the object is gone.
X11Hotkeys::~X11Hotkeys() { session_.hotkeys().setOnFlagsChanged(nullptr); }

void X11Hotkeys::start() { session_.start(); }

void X11Hotkeys::deliverEarlierThan(double time) { session_.hotkeys().deliverEarlierThan(time); }

void X11Hotkeys::guardLoneTap(std::uint16_t keyCode) {
  const auto& keys = modifierKeys();
  const auto key = std::find_if(keys.begin(), keys.end(), [&](const ModifierKey& k) { return k.keyCode == keyCode; });
  // A key code with no entry among the modifier keys passes X keycode 0 to the guard.
  tapGuard_.guard(key != keys.end() ? key->xKeycode : 0);
}

}  // namespace quorvel
