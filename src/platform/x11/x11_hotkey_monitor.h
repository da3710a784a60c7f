#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/base/status.h"

namespace quorvel {

class X11Connection;

// Every change of the keyboard's modifier keys, whichever window has focus (ours included),
// from XInput2 raw key events on the root window, read on the shared connection by its event
// pump and by its other users' reads alike: each is kept for the GUI thread's loop.
// Events are never consumed.
// Only modifier keys are looked at, and clicks and the Tab key, which may move the focus
// inside a window; other keys are dropped unread. GUI thread only: the
// callback runs there from the event loop, stamped with the event's server time mapped to
// uptime seconds (CLOCK_MONOTONIC), however late the GUI thread reads it.
class X11HotkeyMonitor {
 public:
  using Callback = std::function<void(std::uint64_t flags, std::uint16_t keyCode, double timestamp)>;
  // A press of one of the pointer's three main buttons, or of the Tab key, from any device.
  enum class FocusInput { click, tab };
  using FocusInputCallback = std::function<void(FocusInput input)>;

  // `connection` must outlive the object.
  explicit X11HotkeyMonitor(X11Connection& connection);
  ~X11HotkeyMonitor();
  X11HotkeyMonitor(const X11HotkeyMonitor&) = delete;
  X11HotkeyMonitor& operator=(const X11HotkeyMonitor&) = delete;

  void setOnFlagsChanged(Callback callback);
  // Called as each such input is read, on whichever part's read that is.
  void setOnFocusInput(FocusInputCallback callback);
  // Connects and selects the raw events; does nothing while running. A refusal (no display,
  // no XInput 2.1) is logged once per call and returned; a later start() tries again, also
  // after the X server went away.
  Status start();
  bool running() const;
  // Before a decision at `time` (uptime seconds): every event the server sent until now, read
  // or still in the socket, that is stamped earlier than `time` goes to the callback at once,
  // in order; later ones stay for the loop.
  void deliverEarlierThan(double time);
  // Our own XTest sink is about to post this modifier event: swallow it when it arrives from
  // the XTest device.
  void expectInjected(std::uint8_t xKeycode, bool press);

 private:
  struct Impl;
  X11Connection& connection_;
  Callback callback_;
  FocusInputCallback focusInput_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel
