#pragma once

#include <functional>

namespace quorvel {

// Whether synthetic typing and the hotkey can work here (on X11: the display answers and offers
// XTEST and XInput 2.1 or later). There is no prompt to show. GUI thread only.
class AccessibilityProbe {
 public:
  virtual ~AccessibilityProbe() = default;
  virtual bool isTrusted() = 0;
  // Runs when the answer may have changed without anyone asking (the display's connection
  // broke, or came back); null: nobody. A probe whose answer only changes when asked never runs it.
  virtual void setOnChange(std::function<void()> handler) { (void)handler; }
};

}  // namespace quorvel
