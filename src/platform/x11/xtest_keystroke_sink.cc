#include "platform/x11/xtest_keystroke_sink.h"

#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/x11/client_ping.h"
#include "platform/x11/core_keymap.h"
#include "platform/x11/modifier_keys.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_log.h"
#include "platform/x11/xcb_reply.h"
#include "platform/x11/xkb_handles.h"
#include "platform/x11/xkb_key_syms.h"

namespace quorvel {

namespace {

constexpr xcb_keysym_t kControlL = 0xffe3;
constexpr xcb_keysym_t kShiftL = 0xffe1;
constexpr xcb_keysym_t kLowerV = 0x76;
constexpr xcb_keysym_t kInsert = 0xff63;
// The longest wait for a client that answers pings: a busy one (a loaded machine) may take
// seconds, and nothing blocks meanwhile; beyond it, it hangs.
constexpr std::chrono::milliseconds kPingLimit{5000};
// The least time a client that answers no ping gets to reach the keys already sent: one that
// handles a key after its keycode took another letter types the wrong one, and a busy machine
// easily delays a client by tens of milliseconds.
constexpr std::chrono::milliseconds kUnansweredFloor{200};

// The keysym that types `cp`, or none for what no key should type.
std::optional<xcb_keysym_t> keysymFor(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) return std::nullopt;  // control characters
  const xkb_keysym_t ks = xkb_utf32_to_keysym(cp);
  if (ks == XKB_KEY_NoSymbol) return std::nullopt;
  return ks;
}

// Code points of `text`; a lone surrogate becomes none.
std::vector<std::optional<char32_t>> codePoints(std::u16string_view text) {
  std::vector<std::optional<char32_t>> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xd800 && u <= 0xdbff && i + 1 < text.size() && text[i + 1] >= 0xdc00 && text[i + 1] <= 0xdfff) {
      out.push_back(0x10000 + ((static_cast<char32_t>(u) - 0xd800) << 10) + (text[i + 1] - 0xdc00));
      ++i;
    } else if (u >= 0xd800 && u <= 0xdfff) {
      out.push_back(std::nullopt);
    } else {
      out.push_back(u);
    }
  }
  return out;
}

// A key that types a keysym: its keycode, pressed with or without Shift.
struct Key {
  xcb_keycode_t keycode = 0;
  bool shift = false;
};

// Keysym -> the key that produces it in the keyboard's current state (layout, locks), alone or
// with Shift, so pressing that key types exactly that keysym; none while the user holds Shift.
struct KeysInState {
  std::map<xcb_keysym_t, Key> keys;
  bool shiftHeld = false;
  bool capsLocked = false;
};

Result<KeysInState> keysInCurrentState(X11Connection& connection, const CoreKeymap& core, bool withShift) {
  xcb_connection_t* c = connection.get();
  XkbContext context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  const std::int32_t device = xkb_x11_get_core_keyboard_device_id(c);
  if (!context || device < 0) return Status(StatusCode::unavailable, "the X server offers no XKB keyboard");
  XkbKeymap keymap(xkb_x11_keymap_new_from_device(context.get(), c, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keymap) return Status(StatusCode::unavailable, "the X keyboard map could not be read");
  XkbState state(xkb_x11_state_new_from_device(keymap.get(), c, device));
  if (!state) return Status(StatusCode::unavailable, "the X keyboard state could not be read");
  KeysInState out;
  out.capsLocked = xkb_state_mod_name_is_active(state.get(), XKB_MOD_NAME_CAPS, XKB_STATE_MODS_EFFECTIVE) > 0;
  if (xkb_state_mod_name_is_active(state.get(), XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0) {
    out.shiftHeld = true;
    return out;
  }
  XkbState shifted(xkb_state_new(keymap.get()));
  const xkb_mod_index_t shift = xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_SHIFT);
  if (!shifted || shift == XKB_MOD_INVALID) return Status(StatusCode::unavailable, "the X keymap has no Shift");
  xkb_state_update_mask(shifted.get(), xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED) | (1u << shift),
                        xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_LATCHED),
                        xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_LOCKED), 0, 0,
                        xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE));
  for (const bool level2 : {false, true}) {
    if (level2 && !withShift) break;
    for (std::size_t i = 0; i < core.keycodeCount(); ++i) {
      const auto kc = static_cast<xcb_keycode_t>(core.minKeycode + i);
      if (modifierKeyFor(kc)) continue;
      const xkb_keysym_t ks = xkb_state_key_get_one_sym(level2 ? shifted.get() : state.get(), kc);
      if (ks != XKB_KEY_NoSymbol) out.keys.emplace(ks, Key{kc, level2});  // a key alone wins over Shift
    }
  }
  return out;
}

// Keycodes with no keysym that are neither modifiers nor our hotkeys' keys.
Result<std::vector<xcb_keycode_t>> spareKeycodes(X11Connection& connection, const CoreKeymap& core) {
  xcb_connection_t* c = connection.get();
  auto mods = xcbReply(c, xcb_get_modifier_mapping_reply, xcb_get_modifier_mapping(c));
  if (!mods) return X11Connection::lostStatus();
  const xcb_keycode_t* modCodes = xcb_get_modifier_mapping_keycodes(mods.get());
  const int modCount = xcb_get_modifier_mapping_keycodes_length(mods.get());
  std::vector<xcb_keycode_t> spares;
  for (std::size_t i = 0; i < core.keycodeCount(); ++i) {
    const auto kc = static_cast<xcb_keycode_t>(core.minKeycode + i);
    const auto row = core.row(kc);
    if (std::any_of(row.begin(), row.end(), [](xcb_keysym_t s) { return s != XCB_NO_SYMBOL; })) continue;
    if (modifierKeyFor(kc) || std::find(modCodes, modCodes + modCount, kc) != modCodes + modCount) continue;
    spares.push_back(kc);
  }
  return spares;
}

// What typing needs to know of the keymap, read afresh.
struct KeymapFacts {
  CoreKeymap core;
  xcb_keycode_t shiftKey = 0;  // Shift_L, which the second letter of a lent keycode is typed with
  bool shiftHeld = false;      // the user holds (or latched) Shift: no key types as it should
  bool capsLocked = false;     // a lent key types its second letter alone, its first with Shift
  std::map<xcb_keysym_t, Key> present;
  std::vector<xcb_keycode_t> spares;

  static Result<KeymapFacts> read(X11Connection& connection) {
    auto core = CoreKeymap::read(connection);
    if (!core.isOk()) return core.status();
    const xcb_keycode_t shiftKey = core->width >= 2 ? core->keycodeFor(kShiftL) : 0;
    auto present = keysInCurrentState(connection, *core, shiftKey != 0);
    if (!present.isOk()) return present.status();
    auto spares = spareKeycodes(connection, *core);
    if (!spares.isOk()) return spares.status();
    return KeymapFacts{std::move(core).value(), shiftKey, present->shiftHeld, present->capsLocked,
                       std::move(present->keys), std::move(spares).value()};
  }
};

// A lent keycode's second level: its own letter, or the first one again, so that a held Shift
// cannot change what the key types.
xcb_keysym_t levelTwo(const std::array<std::uint32_t, 2>& syms) {
  return syms[1] != XCB_NO_SYMBOL ? syms[1] : syms[0];
}

// A place for a lent letter: a keycode's first level (typed alone) or second (with Shift;
// Caps Lock swaps the two).
struct Slot {
  xcb_keycode_t keycode = 0;
  std::size_t level = 0;
};

// The keysyms of `text`, with the UTF-16 width of each one's character; none when a character
// has no keysym, with their count.
struct Keysyms {
  std::vector<xcb_keysym_t> keysyms;
  std::vector<std::size_t> widths;
  std::size_t unnamed = 0;

  explicit Keysyms(std::u16string_view text) {
    for (const auto& cp : codePoints(text)) {
      const auto ks = cp ? keysymFor(*cp) : std::nullopt;
      if (ks) {
        keysyms.push_back(*ks);
        widths.push_back(*cp > 0xffff ? 2 : 1);
      } else {
        ++unnamed;
      }
    }
  }
};

}  // namespace

XTestKeystrokeSink::XTestKeystrokeSink(X11Connection& connection)
    : connection_(connection), ping_(std::make_unique<ClientPing>(connection)), lentRecord_(connection) {}

XTestKeystrokeSink::~XTestKeystrokeSink() { (void)endTyping(); }

void XTestKeystrokeSink::setInjectionObserver(std::function<void(std::uint8_t, bool)> observer) {
  observer_ = std::move(observer);
}

Status XTestKeystrokeSink::connect() {
  QUORVEL_RETURN_IF_ERROR(connection_.restore());
  if (generation_ == connection_.generation()) return Status::ok();
  // The server that held the lent keys is gone, and its keymap with it.
  borrowed_.clear();
  lent_.clear();
  pending_ = false;
  ping_ = std::make_unique<ClientPing>(connection_);  // its root selection was on the old stream
  if (!connection_.extensionOpcode(&xcb_test_id))
    return Status(StatusCode::failedPrecondition, "the X server lacks the XTEST extension");
  if (!xkb_x11_setup_xkb_extension(connection_.get(), XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
    return Status(StatusCode::failedPrecondition, "the X server lacks the XKB extension");
  generation_ = connection_.generation();
  return Status::ok();
}

Status XTestKeystrokeSink::start() {
  Status status = connect();
  if (status.isOk()) status = lentRecord_.reclaim();
  if (!status.isOk()) x11Logger().error("typing could not give back keys left lent: %{public}s", status.message());
  return status;
}

void XTestKeystrokeSink::beginTyping(std::u16string_view text) {
  text_ = Keysyms(text).keysyms;
  at_ = 0;
}

XTestKeystrokeSink::Typed XTestKeystrokeSink::type(std::u16string_view text, const std::function<bool()>& mayPost) {
  const Logger log = x11Logger();
  std::size_t units = 0;  // of the keys the server has taken
  auto fail = [&](Status status) {
    log.error("typing failed: %{public}s", status.message());
    return Typed{units, std::move(status)};
  };
  if (Status s = connect(); !s.isOk()) return fail(s);

  const Keysyms named(text);
  if (named.unnamed > 0)
    return fail(Status(StatusCode::invalidArgument,
                       std::to_string(named.unnamed) + " characters have no X keysym; nothing was typed"));
  const auto& keysyms = named.keysyms;
  if (keysyms.empty()) return {};

  X11Connection& conn = connection_;
  xcb_connection_t* c = conn.get();
  std::optional<std::uint32_t> target;
  if (auto focus = xcbReply(c, xcb_get_input_focus_reply, xcb_get_input_focus(c))) target = ClientPing::target(conn, focus->focus);
  auto keys = KeymapFacts::read(conn);
  if (!keys.isOk()) return fail(keys.status());
  // A held Shift would turn every letter into its other level: the text waits for its release.
  if (keys->shiftHeld) {
    waitingForShift_ = true;
    return {};
  }
  const CoreKeymap& core = keys->core;
  // Keycodes lent for earlier pieces still type their keysyms, unless another client has
  // rewritten them since: those are theirs now, not ours to give back.
  for (auto it = lent_.begin(); it != lent_.end();) {
    const auto row = core.row(it->first);
    if (row.empty() || row[0] != it->second[0] || (row.size() > 1 && row[1] != levelTwo(it->second))) {
      borrowed_.erase(it->first);
      it = lent_.erase(it);
    } else {
      ++it;
    }
  }
  const auto lentBefore = lent_;  // what a refused keymap change leaves lent
  std::map<xcb_keysym_t, Key> present = keys->present;
  // Whether a lent key's level takes Shift: Caps Lock swaps the two.
  auto withShift = [&](std::size_t level) { return (level == 1) != keys->capsLocked; };
  for (const auto& [kc, syms] : lent_) {
    present[syms[0]] = Key{kc, withShift(0)};
    if (syms[1] != XCB_NO_SYMBOL) present[syms[1]] = Key{kc, withShift(1)};
  }
  // Where a lent letter may go: the free second level of a lent keycode, then both levels of
  // each spare one, in keycode order so that rows written together are neighbours.
  const bool twoLevels = keys->shiftKey != 0;
  std::vector<Slot> free;
  if (twoLevels)
    for (const auto& [kc, syms] : lent_)
      if (syms[1] == XCB_NO_SYMBOL) free.push_back({kc, 1});
  for (xcb_keycode_t kc : keys->spares) {
    free.push_back({kc, 0});
    if (twoLevels) free.push_back({kc, 1});
  }
  const std::size_t missing = static_cast<std::size_t>(
      std::count_if(keysyms.begin(), keysyms.end(), [&](xcb_keysym_t ks) { return !present.count(ks); }));
  if (missing > 0 && free.empty() && lent_.empty())
    return fail(Status(StatusCode::failedPrecondition,
                       "the keymap has no spare keycode for " + std::to_string(missing) +
                           " characters it lacks; nothing was typed"));

  // A lent keycode may take other keysyms only once the client has typed with it.
  const bool mayRemap = caughtUp();
  std::size_t freeNext = 0;
  std::set<xcb_keycode_t> pressed;
  std::set<xcb_keycode_t> rewritten;  // keycodes whose rows go out now
  auto lend = [&](xcb_keysym_t ks, Slot slot) {
    lent_[slot.keycode][slot.level] = ks;
    present[ks] = Key{slot.keycode, withShift(slot.level)};
    rewritten.insert(slot.keycode);
  };
  // Frees the lent keycode whose letters the rest of the text needs last (or never): the
  // fewest remaps. `from` is the position in the text being typed.
  auto freeOne = [&](std::size_t from) {
    if (!mayRemap) return false;
    std::optional<xcb_keycode_t> best;
    std::size_t bestUse = 0;
    for (const auto& [kc, syms] : lent_) {
      if (pressed.count(kc) || rewritten.count(kc)) continue;
      std::size_t use = from;
      while (use < text_.size() && text_[use] != syms[0] && text_[use] != syms[1]) ++use;
      if (!best || use > bestUse) {
        best = kc;
        bestUse = use;
      }
    }
    if (!best) return false;
    for (xcb_keysym_t ks : lent_[*best])
      if (auto on = present.find(ks); on != present.end() && on->second.keycode == *best) present.erase(on);
    lent_[*best] = {XCB_NO_SYMBOL, XCB_NO_SYMBOL};
    free.push_back({*best, 0});
    if (twoLevels) free.push_back({*best, 1});
    return true;
  };
  std::vector<Key> presses;
  std::size_t next = 0;
  for (; next < keysyms.size(); ++next) {
    const xcb_keysym_t ks = keysyms[next];
    if (!present.count(ks)) {
      if (freeNext == free.size() && !freeOne(at_ + next)) break;  // the rest waits for the client
      lend(ks, free[freeNext++]);
    }
    const Key key = present.at(ks);
    presses.push_back(key);
    pressed.insert(key.keycode);
  }
  // The letters the rest of the text lacks, on the room left, so later pieces change nothing.
  for (std::size_t i = std::min(at_ + next, text_.size()); i < text_.size() && freeNext < free.size(); ++i) {
    if (!present.count(text_[i])) lend(text_[i], free[freeNext++]);
  }
  if (!rewritten.empty()) {
    std::map<xcb_keycode_t, XkbKeySyms::Entry> rows;
    for (xcb_keycode_t kc : rewritten) {
      const auto& syms = lent_.at(kc);
      rows.emplace(kc, XkbKeySyms::twoLetters(syms[0], levelTwo(syms)));
    }
    auto previous = XkbKeySyms::write(conn, rows);
    if (!previous.isOk()) {
      lent_ = lentBefore;
      return fail(previous.status());
    }
    for (auto& [kc, original] : *previous) borrowed_.emplace(kc, std::move(original));  // the first lend's
    lentRecord_.lent(rows, borrowed_);
    ++pendingMapChanges_;
  }
  if (mayPost && !mayPost()) return {};
  bool shiftDown = false;
  auto post = [&](xcb_keycode_t kc, bool press) {
    if (observer_ && modifierKeyFor(kc)) observer_(kc, press);
    xcb_test_fake_input(c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, kc, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  };
  for (const Key& key : presses) {
    if (key.shift != shiftDown) {
      shiftDown = key.shift;
      post(keys->shiftKey, shiftDown);
    }
    post(key.keycode, true);
    post(key.keycode, false);
  }
  if (shiftDown) post(keys->shiftKey, false);
  // The server has taken the keys (and the rows before them) once it answers.
  if (!conn.sync().isOk()) return fail(X11Connection::lostStatus());
  for (std::size_t i = 0; i < next; ++i) units += named.widths[i];
  at_ += next;
  if (!presses.empty()) keysPosted(target);
  return {units, Status::ok()};
}

Status XTestKeystrokeSink::endTyping() {
  text_.clear();
  at_ = 0;
  if (borrowed_.empty()) return Status::ok();
  if (connection_.broken() || generation_ != connection_.generation()) {
    // The server that held the lent keys is gone, and its keymap with it.
    borrowed_.clear();
    lent_.clear();
    return Status::ok();
  }
  const Status status = giveBack();
  if (!status.isOk()) x11Logger().error("typing could not give the keymap back: %{public}s", status.message());
  ping_->stop();
  pending_ = false;
  // Every client hears of each keymap change, this connection too: read them off.
  connection_.dispatchEvents();
  return status;
}

Status XTestKeystrokeSink::giveBack() {
  std::map<xcb_keycode_t, XkbKeySyms::Entry> rows;
  rows.swap(borrowed_);
  lent_.clear();
  if (rows.empty()) return Status::ok();
  ++pendingMapChanges_;
  auto written = XkbKeySyms::write(connection_, rows);
  if (!written.isOk()) return written.status();
  lentRecord_.returned();
  return Status::ok();
}

void XTestKeystrokeSink::keysPosted(std::optional<std::uint32_t> target) {
  const std::size_t notices = std::max<std::size_t>(pendingMapChanges_, 1);
  pendingMapChanges_ = 0;
  // A client that answers pings is waited for (a busy one may take long, and nothing blocks
  // meanwhile); only one that does not is given a time per keymap change.
  const auto allowed =
      target ? kPingLimit : std::max(kUnansweredFloor, std::chrono::milliseconds(settleMs_) * static_cast<int>(notices));
  settledBy_ = std::chrono::steady_clock::now() + allowed;
  pending_ = true;
  pinged_ = target.has_value();
  if (target) ping_->send(*target);
}

bool XTestKeystrokeSink::caughtUp() {
  if (connection_.broken() || generation_ != connection_.generation()) pending_ = waitingForShift_ = false;
  if (waitingForShift_) {
    xcb_connection_t* c = connection_.get();
    auto pointer = xcbReply(c, xcb_query_pointer_reply, xcb_query_pointer(c, connection_.root()));
    if (pointer && (pointer->mask & XCB_MOD_MASK_SHIFT)) return false;
    waitingForShift_ = false;
  }
  if (!pending_) return true;
  const bool answered = ping_->answered();
  if (pinged_ && answered) {
    ++answeredSettles_;
  } else if (std::chrono::steady_clock::now() < settledBy_) {
    return false;
  }
  ping_->stop();
  pending_ = false;
  return true;
}

Status XTestKeystrokeSink::paste(PasteChord chord) {
  const Logger log = x11Logger();
  auto fail = [&](Status status) {
    log.error("paste chord failed: %{public}s", status.message());
    return status;
  };
  if (Status s = connect(); !s.isOk()) return fail(s);
  auto core = CoreKeymap::read(connection_);
  if (!core.isOk()) return fail(core.status());
  const bool control = chord != PasteChord::shiftInsert;
  const bool shift = chord != PasteChord::controlV;
  std::vector<xcb_keycode_t> modifiers;
  if (control) modifiers.push_back(core->keycodeFor(kControlL));
  if (shift) modifiers.push_back(core->keycodeFor(kShiftL));
  const xcb_keycode_t key = core->keycodeFor(control ? kLowerV : kInsert);
  if (!key || std::find(modifiers.begin(), modifiers.end(), 0) != modifiers.end())
    return fail(Status(StatusCode::failedPrecondition, "the keymap has no Control_L, Shift_L, V or Insert key"));
  xcb_connection_t* c = connection_.get();
  auto post = [&](xcb_keycode_t kc, bool press) {
    if (observer_ && modifierKeyFor(kc)) observer_(kc, press);
    xcb_test_fake_input(c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, kc, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  };
  for (xcb_keycode_t kc : modifiers) post(kc, true);
  post(key, true);
  post(key, false);
  for (auto kc = modifiers.rbegin(); kc != modifiers.rend(); ++kc) post(*kc, false);
  if (!connection_.sync().isOk()) return fail(X11Connection::lostStatus());
  return Status::ok();
}

}  // namespace quorvel
