#pragma once

#include "app/shell/hotkey_monitoring.h"
#include "platform/x11/x11_hotkey_monitor.h"

namespace quorvel {

class X11Connection;

// The hotkey heard on the X server of $DISPLAY (XInput2 raw events).
class SystemHotkeyMonitor final : public IHotkeyMonitor {
 public:
  explicit SystemHotkeyMonitor(X11Connection& connection) : monitor_(connection) {}
  void start() override;
  // Our own typing is about to post this modifier event: it is not the user's.
  void expectInjected(std::uint8_t xKeycode, bool press) { monitor_.expectInjected(xKeycode, press); }

 private:
  X11HotkeyMonitor monitor_;
};

}  // namespace quorvel
