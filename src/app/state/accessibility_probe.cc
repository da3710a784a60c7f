/*
 * Reports trusted exactly when probeX11Capabilities() finds the display's capabilities sufficient.
 */
#include "app/state/accessibility_probe.h"

#include "platform/x11/x11_capabilities.h"

namespace quorvel {

bool AccessibilityProbe::isTrusted() { return probeX11Capabilities().sufficient(); }

}  // namespace quorvel
