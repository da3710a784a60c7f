#include "platform/x11/x11_key_state.h"

#include <algorithm>

#include "platform/x11/modifier_keys.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/xcb_reply.h"

namespace quorvel {

Result<std::uint64_t> X11KeyState::currentFlags() {
  QUORVEL_RETURN_IF_ERROR(connection_.restore());
  xcb_connection_t* c = connection_.get();
  auto keymapCookie = xcb_query_keymap(c);
  auto pointerCookie = xcb_query_pointer(c, connection_.root());
  auto keymap = xcbReply(c, xcb_query_keymap_reply, keymapCookie);
  auto pointer = xcbReply(c, xcb_query_pointer_reply, pointerCookie);
  if (!keymap || !pointer) return X11Connection::lostStatus();
  HeldKeycodes held{};
  std::copy(std::begin(keymap->keys), std::end(keymap->keys), held.begin());
  return modifierFlagsFor(held, (pointer->mask & XCB_MOD_MASK_LOCK) != 0);
}

}  // namespace quorvel
