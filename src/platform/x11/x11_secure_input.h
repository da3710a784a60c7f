#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/result.h"
#include "platform/desktop/window_facts.h"

namespace quorvel {

class X11Connection;

// Secure input on X11: another client holds the keyboard grab, as password prompts, screen
// lockers and xterm's Secure Keyboard do (typed keys would reach it, not the app in front).
// GUI thread only; nothing is cached between calls.
class X11SecureInput {
 public:
  explicit X11SecureInput(std::string display = {});
  ~X11SecureInput();
  X11SecureInput(const X11SecureInput&) = delete;
  X11SecureInput& operator=(const X11SecureInput&) = delete;

  // Asks for the keyboard grab ourselves: refused (AlreadyGrabbed, Frozen) means another client
  // holds it, whose grab stays untouched. Granted means nobody does, and it is released at
  // once (the focused window sees a FocusOut/FocusIn pair in grab mode).
  Result<bool> isEnabled();
  // X cannot name a grab's holder: the best guess is the client of the focused window, as
  // prompts take the focus with the grab. None when not even its pid is known.
  std::optional<WindowFacts> holder();

 private:
  Status connect();

  std::string display_;
  std::unique_ptr<X11Connection> connection_;
};

}  // namespace quorvel
