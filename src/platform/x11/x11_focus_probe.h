#pragma once

#include <cstdint>
#include <optional>

#include "platform/base/result.h"
#include "platform/desktop/window_facts.h"

namespace quorvel {

class X11Connection;

// Where the keyboard focus is: compare two tokens to learn that it has not moved.
struct FocusToken {
  std::uint32_t focus = 0;   // the window X gives the focus to
  std::uint32_t client = 0;  // its client's top-level window
  friend bool operator==(const FocusToken&, const FocusToken&) = default;
};

// The focused window and the facts of its app, asked of the server on every call. GUI thread
// only; reconnects after the server went away.
class X11FocusProbe {
 public:
  // `connection` must outlive the object.
  explicit X11FocusProbe(X11Connection& connection) : connection_(connection) {}

  // None when no window has the focus.
  Result<std::optional<FocusToken>> focus();
  Result<std::optional<WindowFacts>> focusedWindowFacts();
  // Whether the pointer is over the focused window's top-level (or a window stacked above it
  // there); false when nothing has the focus or the server cannot be asked.
  bool pointerOnFocusedWindow();

 private:
  X11Connection& connection_;
};

}  // namespace quorvel
