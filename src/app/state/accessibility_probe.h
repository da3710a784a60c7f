#pragma once

namespace quorvel {

// Whether synthetic typing and the hotkey can work here (on X11: the display answers and offers
// XTEST and XInput 2.1 or later). There is no prompt to show. GUI thread only.
class AccessibilityProbe {
 public:
  virtual ~AccessibilityProbe() = default;
  virtual bool isTrusted() = 0;
};

}  // namespace quorvel
