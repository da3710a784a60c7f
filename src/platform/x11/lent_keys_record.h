#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <utility>

#include "platform/base/status.h"
#include "platform/x11/xkb_key_syms.h"

namespace quorvel {

class X11Connection;

// What typing has lent of the keymap, published where the next instance finds it should this
// one die with keys lent (the keymap outlives its clients for the whole X session): a property
// on the root window per instance, named after a window of its own that the server destroys
// with the instance. GUI thread only.
class LentKeysRecord {
 public:
  // `connection` must outlive the object; its XKB extension must be set up.
  explicit LentKeysRecord(X11Connection& connection);
  ~LentKeysRecord();
  LentKeysRecord(const LentKeysRecord&) = delete;
  LentKeysRecord& operator=(const LentKeysRecord&) = delete;

  // `rows` were written over the keys; `originals` is what they held before (a keycode already
  // lent keeps its first original).
  void lent(const std::map<xcb_keycode_t, XkbKeySyms::Entry>& rows,
            const std::map<xcb_keycode_t, XkbKeySyms::Entry>& originals);
  // Everything lent went back.
  void returned();
  // Gives back, in one keymap change, what instances gone from this X session left lent: each
  // keycode whose entry is still exactly what was lent gets its original; one rewritten since
  // is someone else's now. Their records go. A live instance's record stays.
  Status reclaim();

 private:
  void follow();
  void publish();
  xcb_atom_t recordAtom(xcb_window_t owner);

  X11Connection& connection_;
  std::uint64_t generation_ = 0;  // the stream `owner_` lives on
  xcb_window_t owner_ = XCB_NONE;
  std::map<xcb_keycode_t, std::pair<XkbKeySyms::Entry, XkbKeySyms::Entry>> keys_;  // -> original, lent
};

}  // namespace quorvel
