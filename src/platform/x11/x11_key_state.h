#pragma once

#include <cstdint>

#include "platform/base/result.h"

namespace quorvel {

class X11Connection;

// Which modifier keys are held right now, as the dictation flag word, asked of the server on
// every call (no event stream needed). GUI thread only; reconnects after the server went away.
class X11KeyState {
 public:
  // `connection` must outlive the object.
  explicit X11KeyState(X11Connection& connection) : connection_(connection) {}

  // The whole flag word: held modifiers with their device bits, and Caps Lock.
  Result<std::uint64_t> currentFlags();

 private:
  X11Connection& connection_;
};

}  // namespace quorvel
