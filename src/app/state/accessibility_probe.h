#pragma once

#include <functional>

namespace quorvel {

// Whether synthetic typing and the hotkey can work here (on X11: the display answers and offers
// XTEST and XInput 2.1 or later), and if not, why. There is no prompt to show. GUI thread only.
class AccessibilityProbe {
 public:
  // `trusted`, or why not: no X display answers; the server lacks XTEST or XInput 2.1; the
  // connection to it broke and cannot be made again yet; it refused the hotkey's key events.
  enum class Trust { trusted, noDisplay, missingExtensions, connectionLost, hotkeyRefused };

  virtual ~AccessibilityProbe() = default;
  virtual Trust trust() = 0;
  bool isTrusted() { return trust() == Trust::trusted; }
  // Runs when the answer may have changed without anyone asking (the display's connection
  // broke, or came back); null: nobody. A probe whose answer only changes when asked never runs it.
  virtual void setOnChange(std::function<void()> handler) { (void)handler; }
};

}  // namespace quorvel
