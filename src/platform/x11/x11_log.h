#pragma once

#include "platform/log/logger.h"

namespace quorvel {

// The X11 layer's logger. Never given key codes, typed text or clipboard data.
Logger x11Logger();

}  // namespace quorvel
