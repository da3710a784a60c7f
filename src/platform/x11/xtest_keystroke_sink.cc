#include "platform/x11/xtest_keystroke_sink.h"

#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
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

namespace quorvel {

namespace {

constexpr xcb_keysym_t kControlL = 0xffe3;
constexpr xcb_keysym_t kShiftL = 0xffe1;
constexpr xcb_keysym_t kLowerV = 0x76;
constexpr xcb_keysym_t kInsert = 0xff63;
// The longest wait for a client that answers pings: a busy one (a loaded machine) may take
// seconds, and nothing blocks meanwhile; beyond it, it hangs.
constexpr std::chrono::milliseconds kPingLimit{5000};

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

// Keysym -> keycode that produces it in the keyboard's current state (layout, locks, held
// Shift), so pressing that keycode alone types exactly that keysym.
Result<std::map<xcb_keysym_t, xcb_keycode_t>> keysInCurrentState(X11Connection& connection, const CoreKeymap& core) {
  xcb_connection_t* c = connection.get();
  XkbContext context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  const std::int32_t device = xkb_x11_get_core_keyboard_device_id(c);
  if (!context || device < 0) return Status(StatusCode::unavailable, "the X server offers no XKB keyboard");
  XkbKeymap keymap(xkb_x11_keymap_new_from_device(context.get(), c, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keymap) return Status(StatusCode::unavailable, "the X keyboard map could not be read");
  XkbState state(xkb_x11_state_new_from_device(keymap.get(), c, device));
  if (!state) return Status(StatusCode::unavailable, "the X keyboard state could not be read");
  std::map<xcb_keysym_t, xcb_keycode_t> keys;
  for (std::size_t i = 0; i < core.keycodeCount(); ++i) {
    const auto kc = static_cast<xcb_keycode_t>(core.minKeycode + i);
    if (modifierKeyFor(kc)) continue;
    const xkb_keysym_t ks = xkb_state_key_get_one_sym(state.get(), kc);
    if (ks != XKB_KEY_NoSymbol) keys.emplace(ks, kc);
  }
  return keys;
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

// Writes rows for ascending keycodes, one request per run of consecutive keycodes, so no key
// outside `rows` is ever rewritten.
// Returns the number of requests (each one change notice to every client).
std::size_t writeRows(xcb_connection_t* c, std::uint8_t width,
                      const std::map<xcb_keycode_t, std::vector<xcb_keysym_t>>& rows) {
  std::size_t requests = 0;
  std::vector<xcb_keysym_t> run;
  xcb_keycode_t first = 0;
  xcb_keycode_t next = 0;
  auto flushRun = [&] {
    if (run.empty()) return;
    xcb_change_keyboard_mapping(c, static_cast<std::uint8_t>(run.size() / width), first, width, run.data());
    run.clear();
    ++requests;
  };
  for (const auto& [kc, row] : rows) {
    if (run.empty() || kc != next) {
      flushRun();
      first = kc;
    }
    run.insert(run.end(), row.begin(), row.end());
    next = static_cast<xcb_keycode_t>(kc + 1);
  }
  flushRun();
  return requests;
}

// What typing needs to know of the keymap, read afresh.
struct KeymapFacts {
  CoreKeymap core;
  std::map<xcb_keysym_t, xcb_keycode_t> present;
  std::vector<xcb_keycode_t> spares;

  static Result<KeymapFacts> read(X11Connection& connection) {
    auto core = CoreKeymap::read(connection);
    if (!core.isOk()) return core.status();
    auto present = keysInCurrentState(connection, *core);
    if (!present.isOk()) return present.status();
    auto spares = spareKeycodes(connection, *core);
    if (!spares.isOk()) return spares.status();
    return KeymapFacts{std::move(core).value(), std::move(present).value(), std::move(spares).value()};
  }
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
    : connection_(connection), ping_(std::make_unique<ClientPing>(connection)) {}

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

void XTestKeystrokeSink::beginTyping(std::u16string_view text) {
  text_ = Keysyms(text).keysyms;
  at_ = 0;
}

XTestKeystrokeSink::Typed XTestKeystrokeSink::type(std::u16string_view text) {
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
  // Keycodes lent for earlier pieces still type their keysyms, unless another client has
  // rewritten them since: those are theirs now, not ours to give back.
  for (auto it = lent_.begin(); it != lent_.end();) {
    const auto row = keys->core.row(it->first);
    if (row.empty() || row[0] != it->second) {
      borrowed_.erase(it->first);
      it = lent_.erase(it);
    } else {
      ++it;
    }
  }
  const CoreKeymap& core = keys->core;
  std::map<xcb_keysym_t, xcb_keycode_t> present = keys->present;
  const auto& spares = keys->spares;
  const std::size_t missing = static_cast<std::size_t>(
      std::count_if(keysyms.begin(), keysyms.end(), [&](xcb_keysym_t ks) { return !present.count(ks); }));
  if (missing > 0 && spares.empty() && lent_.empty())
    return fail(Status(StatusCode::failedPrecondition,
                       "the keymap has no spare keycode for " + std::to_string(missing) +
                           " characters it lacks; nothing was typed"));

  // A lent keycode may take another keysym only once the client has typed with it.
  const bool mayRemap = caughtUp();
  std::size_t freeNext = 0;
  std::set<xcb_keycode_t> pressed;
  std::map<xcb_keycode_t, std::vector<xcb_keysym_t>> rows;  // keycodes to lend now
  auto lend = [&](xcb_keysym_t ks, xcb_keycode_t kc) {
    if (auto old = lent_.find(kc); old != lent_.end()) {
      if (auto typing = present.find(old->second); typing != present.end() && typing->second == kc) present.erase(typing);
    }
    const auto original = core.row(kc);
    borrowed_.emplace(kc, std::vector<xcb_keysym_t>(original.begin(), original.end()));
    lent_[kc] = ks;
    present[ks] = kc;
    // The same keysym on both levels, so a held Shift cannot change it.
    std::vector<xcb_keysym_t> row(core.width, XCB_NO_SYMBOL);
    for (std::size_t i = 0; i < row.size() && i < 2; ++i) row[i] = ks;
    rows[kc] = std::move(row);
  };
  // The lent keycode whose letter the rest of the text needs last (or never): the fewest
  // remaps. `from` is the position in the text being typed.
  auto reusable = [&](std::size_t from) -> std::optional<xcb_keycode_t> {
    if (!mayRemap) return std::nullopt;
    std::optional<xcb_keycode_t> best;
    std::size_t bestUse = 0;
    for (const auto& [kc, ks] : lent_) {
      if (pressed.count(kc) || rows.count(kc)) continue;
      std::size_t use = from;
      while (use < text_.size() && text_[use] != ks) ++use;
      if (!best || use > bestUse) {
        best = kc;
        bestUse = use;
      }
    }
    return best;
  };
  std::vector<xcb_keycode_t> presses;
  std::size_t next = 0;
  for (; next < keysyms.size(); ++next) {
    const xcb_keysym_t ks = keysyms[next];
    if (!present.count(ks)) {
      std::optional<xcb_keycode_t> kc;
      if (freeNext < spares.size()) kc = spares[freeNext++]; else kc = reusable(at_ + next);
      if (!kc) break;  // the rest waits until the client has typed with the lent keys
      lend(ks, *kc);
    }
    const xcb_keycode_t kc = present.at(ks);
    presses.push_back(kc);
    pressed.insert(kc);
  }
  // The letters the rest of the text lacks, on the room left, so later pieces change nothing.
  for (std::size_t i = std::min(at_ + next, text_.size()); i < text_.size() && freeNext < spares.size(); ++i) {
    if (!present.count(text_[i])) lend(text_[i], spares[freeNext++]);
  }
  if (!rows.empty()) pendingMapChanges_ += writeRows(c, core.width, rows);
  for (xcb_keycode_t kc : presses) {
    xcb_test_fake_input(c, XCB_KEY_PRESS, kc, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, kc, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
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
  std::map<xcb_keycode_t, std::vector<xcb_keysym_t>> rows;
  rows.swap(borrowed_);
  lent_.clear();
  if (rows.empty()) return Status::ok();
  const auto width = static_cast<std::uint8_t>(rows.begin()->second.size());
  pendingMapChanges_ += writeRows(connection_.get(), width, rows);
  return connection_.sync().isOk() ? Status::ok() : X11Connection::lostStatus();
}

void XTestKeystrokeSink::keysPosted(std::optional<std::uint32_t> target) {
  const std::size_t notices = std::max<std::size_t>(pendingMapChanges_, 1);
  pendingMapChanges_ = 0;
  // A client that answers pings is waited for (a busy one may take long, and nothing blocks
  // meanwhile); only one that does not is given a time per keymap change.
  const auto allowed = target ? kPingLimit : std::chrono::milliseconds(settleMs_) * static_cast<int>(notices);
  settledBy_ = std::chrono::steady_clock::now() + allowed;
  pending_ = true;
  pinged_ = target.has_value();
  if (target) ping_->send(*target);
}

bool XTestKeystrokeSink::caughtUp() {
  if (connection_.broken() || generation_ != connection_.generation()) pending_ = false;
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
