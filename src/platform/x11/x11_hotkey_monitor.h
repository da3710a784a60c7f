#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/status.h"

namespace quorvel {

// Every change of the keyboard's modifier keys, whichever window has focus (ours included),
// from XInput2 raw key events on the root window of a connection of its own. Events are never
// consumed. Only modifier keys are looked at; other keys are dropped unread. GUI thread only:
// the callback runs there, stamped with the event's server time mapped to uptime seconds
// (CLOCK_MONOTONIC), however late the GUI thread reads it.
class X11HotkeyMonitor {
 public:
  using Callback = std::function<void(std::uint64_t flags, std::uint16_t keyCode, double timestamp)>;

  // `display` empty means $DISPLAY.
  explicit X11HotkeyMonitor(std::string display = {});
  ~X11HotkeyMonitor();
  X11HotkeyMonitor(const X11HotkeyMonitor&) = delete;
  X11HotkeyMonitor& operator=(const X11HotkeyMonitor&) = delete;

  void setOnFlagsChanged(Callback callback);
  // Connects and selects the raw events; does nothing while running. A refusal (no display,
  // no XInput 2.1) is logged once per call and returned; a later start() tries again, also
  // after the X server went away.
  Status start();
  bool running() const;
  // Our own XTest sink is about to post this modifier event: swallow it when it arrives from
  // the XTest device.
  void expectInjected(std::uint8_t xKeycode, bool press);

 private:
  struct Impl;
  std::string display_;
  Callback callback_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel
