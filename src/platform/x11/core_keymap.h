#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/result.h"

namespace quorvel {

class X11Connection;

// The server's core keyboard mapping: for each keycode from `minKeycode`, `width` keysyms.
struct CoreKeymap {
  xcb_keycode_t minKeycode = 0;
  std::uint8_t width = 0;
  std::vector<xcb_keysym_t> keysyms;

  static Result<CoreKeymap> read(X11Connection& connection);

  std::size_t keycodeCount() const { return width ? keysyms.size() / width : 0; }
  bool contains(xcb_keycode_t keycode) const {
    return keycode >= minKeycode && keycode - minKeycode < static_cast<int>(keycodeCount());
  }
  std::span<const xcb_keysym_t> row(xcb_keycode_t keycode) const {
    return {keysyms.data() + static_cast<std::size_t>(keycode - minKeycode) * width, width};
  }
  // The first keycode whose first keysym (group 1, level 1) is `keysym`, or 0.
  xcb_keycode_t keycodeFor(xcb_keysym_t keysym) const;

  friend bool operator==(const CoreKeymap&, const CoreKeymap&) = default;
};

}  // namespace quorvel
