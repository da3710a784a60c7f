#pragma once

namespace quorvel {

// Whether synthetic typing and the hotkey can work: the X display is reachable and offers
// XTEST and XInput 2.1 or later. Asks the display afresh on each call; there is no prompt to
// show. Thread-safe.
struct AccessibilityProbe {
  static bool isTrusted();
};

}  // namespace quorvel
