#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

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

  // `rows` were just written over the keys; `originals` holds every lent key's entry from before
  // it was first lent (a key missing from it is no longer ours).
  void lent(const std::map<xcb_keycode_t, XkbKeySyms::Entry>& rows,
            const std::map<xcb_keycode_t, XkbKeySyms::Entry>& originals);
  // Everything lent went back.
  void returned();
  // Gives back, in one keymap change, what instances gone from this X session left lent: each
  // keycode whose entry is still exactly what was lent gets its original; one rewritten since
  // is someone else's now. Their records go. A live instance's record stays. Any client may
  // write the root's properties: a record that is not one this user's instance could have
  // written is dropped with a log line, and nothing of it is given back.
  Status reclaim();

  // Per lent keycode: its entry from before it was lent, and the one lent.
  using Keys = std::map<xcb_keycode_t, std::pair<XkbKeySyms::Entry, XkbKeySyms::Entry>>;
  static std::vector<std::uint8_t> encode(const Keys& keys, std::uint32_t uid);
  // The keys of a record `uid` wrote on a server whose keycodes run from `minKeycode` to
  // `maxKeycode`; none unless every length agrees, every keycode is in range and follows a lower one,
  // each lent entry is one this code lends and each original one types nothing (only such keys
  // are lent).
  static std::optional<Keys> decode(const std::uint8_t* data, std::size_t size, std::uint32_t uid,
                                    xcb_keycode_t minKeycode, xcb_keycode_t maxKeycode);

 private:
  void follow();
  void publish();
  xcb_atom_t recordAtom(xcb_window_t owner);

  X11Connection& connection_;
  std::uint64_t generation_ = 0;  // the stream `owner_` lives on
  xcb_window_t owner_ = XCB_NONE;
  Keys keys_;
};

}  // namespace quorvel
