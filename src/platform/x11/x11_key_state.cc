#include "platform/x11/x11_key_state.h"

#include <algorithm>

#include "platform/x11/modifier_keys.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/xcb_reply.h"

namespace quorvel {

X11KeyState::X11KeyState(std::string display) : display_(std::move(display)) {}

X11KeyState::~X11KeyState() = default;

Result<std::uint64_t> X11KeyState::currentFlags() {
  if (Status s = X11Connection::reopenIfBroken(connection_, display_); !s.isOk()) return s;
  xcb_connection_t* c = connection_->get();
  auto keymapCookie = xcb_query_keymap(c);
  auto pointerCookie = xcb_query_pointer(c, connection_->root());
  auto keymap = xcbReply(c, xcb_query_keymap_reply, keymapCookie);
  auto pointer = xcbReply(c, xcb_query_pointer_reply, pointerCookie);
  if (!keymap || !pointer) return X11Connection::lostStatus();
  HeldKeycodes held{};
  std::copy(std::begin(keymap->keys), std::end(keymap->keys), held.begin());
  return modifierFlagsFor(held, (pointer->mask & XCB_MOD_MASK_LOCK) != 0);
}

}  // namespace quorvel
