#pragma once

#include <xcb/xcb.h>

#include <optional>
#include <string>

#include "platform/desktop/window_facts.h"

namespace quorvel {

class X11Connection;

// The client window (the one a window manager marks with WM_STATE) that holds `focus`, found
// by walking up to the top level and then down; without a window manager, the nearest window
// on the way up that names its class, else the top level. None for no window.
std::optional<xcb_window_t> clientWindowFor(X11Connection& connection, xcb_window_t focus);

// The facts of `window` (a client window); fields the client did not set stay empty.
WindowFacts readWindowFacts(X11Connection& connection, xcb_window_t window);

}  // namespace quorvel
