#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/result.h"

namespace quorvel {

class X11Connection;

// Which modifier keys are held right now, as the dictation flag word, asked of the server on
// every call (no event stream needed). GUI thread only; reconnects after the server went away.
class X11KeyState {
 public:
  explicit X11KeyState(std::string display = {});
  ~X11KeyState();
  X11KeyState(const X11KeyState&) = delete;
  X11KeyState& operator=(const X11KeyState&) = delete;

  // The whole flag word: held modifiers with their device bits, and Caps Lock.
  Result<std::uint64_t> currentFlags();

 private:
  std::string display_;
  std::unique_ptr<X11Connection> connection_;
};

}  // namespace quorvel
