/*
 * Reads the server's core keyboard mapping for every keycode from the setup's minimum to its
 * maximum in one request, and keeps it as a flat array with `width` keysyms per keycode.
 * keycodeFor scans that array row by row.
 */
#include "platform/x11/core_keymap.h"

#include "platform/x11/x11_connection.h"
#include "platform/x11/xcb_reply.h"

namespace quorvel {

Result<CoreKeymap> CoreKeymap::read(X11Connection& connection) {
  xcb_connection_t* c = connection.get();
  const xcb_setup_t* setup = xcb_get_setup(c);
  // This is an inclusive range; for example, min 8 and max 255 give 248 keycodes.
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  auto reply = xcbReply(c, xcb_get_keyboard_mapping_reply, xcb_get_keyboard_mapping(c, setup->min_keycode, count));
  if (!reply) return X11Connection::lostStatus();
  CoreKeymap map;
  map.minKeycode = setup->min_keycode;
  map.width = reply->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
  map.keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
  return map;
}

xcb_keycode_t CoreKeymap::keycodeFor(xcb_keysym_t keysym) const {
  // `keysyms[i * width]` is the first column of row i. The scan stops at the lowest keycode that
  // matches, and 0 is returned when none does.
  for (std::size_t i = 0; i < keycodeCount(); ++i)
    if (keysyms[i * width] == keysym) return static_cast<xcb_keycode_t>(minKeycode + i);
  return 0;
}

}  // namespace quorvel
