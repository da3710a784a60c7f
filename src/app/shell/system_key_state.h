#pragma once

#include "app/dictation/key_state.h"
#include "platform/x11/x11_key_state.h"

namespace quorvel {

class X11Connection;

// The modifier keys held on $DISPLAY, asked of the server on every call. GUI thread only.
class SystemKeyState final : public KeyState {
 public:
  explicit SystemKeyState(X11Connection& connection) : keys_(connection) {}
  // None held when the server cannot be asked.
  std::uint64_t modifierFlags() const override;

 private:
  mutable X11KeyState keys_;
};

}  // namespace quorvel
