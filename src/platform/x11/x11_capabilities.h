#pragma once

namespace quorvel {

class X11Connection;

// What an X display offers for synthetic typing and raw key events.
struct X11Capabilities {
  bool reachable = false;  // a connection to the display could be made
  bool xtest = false;      // the XTEST extension (synthetic input)
  bool xinput21 = false;   // XInput 2.1 or later (raw key events from every client)

  bool sufficient() const { return reachable && xtest && xinput21; }
};

// Asks the display of `connection`, reconnecting it when the server went away.
X11Capabilities probeX11Capabilities(X11Connection& connection);

}  // namespace quorvel
