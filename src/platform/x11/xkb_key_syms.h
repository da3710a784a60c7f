#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <vector>

#include "platform/base/result.h"

namespace quorvel {

class X11Connection;

// Keys' symbols as XKB holds them on the core keyboard: each key's entry (its key types, groups
// and keysyms) in the protocol's own bytes. Written through XKB rather than the core keymap
// request, which would convert every key it covers and lose what the core keymap cannot say
// (key types, further groups): so one request can cover a run of keys with others between them,
// written back exactly as they were, and every client refetches the keymap once, not once per
// key. The connection must have set up the XKB extension.
struct XkbKeySyms {
  using Entry = std::vector<std::uint8_t>;

  // The entries of keycodes `first` to `last`.
  static Result<std::map<xcb_keycode_t, Entry>> read(X11Connection& connection, xcb_keycode_t first,
                                                     xcb_keycode_t last);
  // A key of one group that types `first` alone and `second` with Shift, swapped while Caps
  // Lock is on (XKB's ALPHABETIC type takes Lock for Shift, so Lock never makes a capital of
  // either).
  static Entry twoLetters(std::uint32_t first, std::uint32_t second);
  // Whether `entry` is one key's entry as the protocol has it: a header whose keysym count is
  // its groups times its width (at most four groups), followed by exactly that many keysyms.
  static bool wellFormed(const Entry& entry);
  // Whether `entry` types nothing: well formed, every keysym NoSymbol.
  static bool typesNothing(const Entry& entry);
  // Writes `keys` in one request, the keys between them written back as they are, and returns
  // what `keys` held before. The server has taken it on return; on an error nothing changed (an
  // entry that is not well formed is refused before anything is sent).
  static Result<std::map<xcb_keycode_t, Entry>> write(X11Connection& connection,
                                                      const std::map<xcb_keycode_t, Entry>& keys);
};

}  // namespace quorvel
