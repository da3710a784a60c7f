#include "platform/x11/xtest_keystroke_sink.h"

#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <thread>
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
constexpr xcb_keysym_t kLowerV = 0x76;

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

}  // namespace

XTestKeystrokeSink::XTestKeystrokeSink(std::string display)
    : display_(std::move(display)), ping_(std::make_unique<ClientPing>()) {}

XTestKeystrokeSink::~XTestKeystrokeSink() { (void)endTyping(); }

void XTestKeystrokeSink::setInjectionObserver(std::function<void(std::uint8_t, bool)> observer) {
  observer_ = std::move(observer);
}

Status XTestKeystrokeSink::connect() {
  if (connection_ && !connection_->broken()) return Status::ok();
  connection_.reset();
  auto opened = X11Connection::open(display_);
  if (!opened.isOk()) return opened.status();
  auto connection = std::move(opened).value();
  xcb_connection_t* c = connection->get();
  if (!connection->extensionOpcode(&xcb_test_id))
    return Status(StatusCode::failedPrecondition, "the X server lacks the XTEST extension");
  if (!xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
    return Status(StatusCode::failedPrecondition, "the X server lacks the XKB extension");
  connection_ = std::move(connection);
  ping_ = std::make_unique<ClientPing>();  // its root selection was on the old connection
  return Status::ok();
}

Status XTestKeystrokeSink::type(std::u16string_view text) {
  const Logger log = x11Logger();
  auto fail = [&](Status status) {
    log.error("typing failed: %{public}s", status.message());
    return status;
  };
  if (Status s = connect(); !s.isOk()) return fail(s);

  std::vector<xcb_keysym_t> keysyms;
  std::size_t unnamed = 0;
  for (const auto& cp : codePoints(text)) {
    const auto ks = cp ? keysymFor(*cp) : std::nullopt;
    if (ks) keysyms.push_back(*ks); else ++unnamed;
  }
  if (unnamed > 0)
    return fail(Status(StatusCode::invalidArgument,
                       std::to_string(unnamed) + " characters have no X keysym; nothing was typed"));
  if (keysyms.empty()) return Status::ok();

  X11Connection& conn = *connection_;
  xcb_connection_t* c = conn.get();
  std::optional<std::uint32_t> target;
  if (auto focus = xcbReply(c, xcb_get_input_focus_reply, xcb_get_input_focus(c))) target = ClientPing::target(conn, focus->focus);
  lastTarget_ = target;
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
  std::set<xcb_keysym_t> lacking;
  for (const xcb_keysym_t ks : keysyms)
    if (!keys->present.count(ks)) lacking.insert(ks);
  if (lacking.size() > keys->spares.size() && !borrowed_.empty()) {
    // Room for this piece's letters: what earlier pieces lent goes back first.
    settle(target);
    if (Status s = giveBack(); !s.isOk()) return fail(s);
    keys = KeymapFacts::read(conn);
    if (!keys.isOk()) return fail(keys.status());
  }
  const CoreKeymap& core = keys->core;
  const auto& present = keys->present;
  const auto& spares = keys->spares;
  const std::size_t missing = static_cast<std::size_t>(
      std::count_if(keysyms.begin(), keysyms.end(), [&](xcb_keysym_t ks) { return !present.count(ks); }));
  if (missing > 0 && spares.empty())
    return fail(Status(StatusCode::failedPrecondition,
                       "the keymap has no spare keycode for " + std::to_string(missing) +
                           " characters it lacks; nothing was typed"));

  std::size_t next = 0;
  while (next < keysyms.size()) {
    // One batch: as many characters as the spare keycodes can carry at once.
    std::map<xcb_keysym_t, xcb_keycode_t> lent;
    std::vector<xcb_keycode_t> presses;
    for (; next < keysyms.size(); ++next) {
      const xcb_keysym_t ks = keysyms[next];
      if (auto it = present.find(ks); it != present.end()) {
        presses.push_back(it->second);
      } else if (auto l = lent.find(ks); l != lent.end()) {
        presses.push_back(l->second);
      } else if (lent.size() < spares.size()) {
        const xcb_keycode_t kc = spares[lent.size()];
        lent.emplace(ks, kc);
        presses.push_back(kc);
      } else {
        break;
      }
    }
    if (!lent.empty()) {
      std::map<xcb_keycode_t, std::vector<xcb_keysym_t>> rows;
      for (const auto& [ks, kc] : lent) {
        const auto original = core.row(kc);
        borrowed_.emplace(kc, std::vector<xcb_keysym_t>(original.begin(), original.end()));
        lent_[kc] = ks;
        // The same keysym on both levels, so a held Shift cannot change it.
        std::vector<xcb_keysym_t> row(core.width, XCB_NO_SYMBOL);
        for (std::size_t i = 0; i < row.size() && i < 2; ++i) row[i] = ks;
        rows.emplace(kc, std::move(row));
      }
      pendingMapChanges_ += writeRows(c, core.width, rows);
    }
    for (xcb_keycode_t kc : presses) {
      xcb_test_fake_input(c, XCB_KEY_PRESS, kc, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
      xcb_test_fake_input(c, XCB_KEY_RELEASE, kc, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    if (!conn.sync().isOk()) return fail(X11Connection::lostStatus());
    // A client reads the keymap when it handles a change notice, so it must have handled every
    // notice sent so far (and the keys after them) before the keymap changes again.
    if (next < keysyms.size()) settle(target);
  }
  if (conn.broken()) return fail(X11Connection::lostStatus());
  return Status::ok();
}

Status XTestKeystrokeSink::endTyping() {
  if (borrowed_.empty()) return Status::ok();
  if (!connection_ || connection_->broken()) {
    // The server that held the lent keys is gone, and its keymap with it.
    borrowed_.clear();
    lent_.clear();
    return Status::ok();
  }
  // The focused client must have typed with the lent keys before they go back.
  settle(lastTarget_);
  const Status status = giveBack();
  if (!status.isOk()) x11Logger().error("typing could not give the keymap back: %{public}s", status.message());
  return status;
}

Status XTestKeystrokeSink::giveBack() {
  std::map<xcb_keycode_t, std::vector<xcb_keysym_t>> rows;
  rows.swap(borrowed_);
  lent_.clear();
  if (rows.empty()) return Status::ok();
  const auto width = static_cast<std::uint8_t>(rows.begin()->second.size());
  pendingMapChanges_ += writeRows(connection_->get(), width, rows);
  return connection_->sync().isOk() ? Status::ok() : X11Connection::lostStatus();
}

void XTestKeystrokeSink::settle(std::optional<std::uint32_t> target) {
  const std::size_t notices = std::max<std::size_t>(pendingMapChanges_, 1);
  const auto limit = std::chrono::milliseconds(settleMs_) * static_cast<int>(notices);
  pendingMapChanges_ = 0;
  // A client that answers a ping sent after the keys has handled them: no need to wait longer.
  if (target && ping_->roundTrip(*connection_, *target, limit)) {
    ++answeredSettles_;
    return;
  }
  if (!target) std::this_thread::sleep_for(limit);
}

Status XTestKeystrokeSink::paste() {
  const Logger log = x11Logger();
  auto fail = [&](Status status) {
    log.error("paste chord failed: %{public}s", status.message());
    return status;
  };
  if (Status s = connect(); !s.isOk()) return fail(s);
  auto core = CoreKeymap::read(*connection_);
  if (!core.isOk()) return fail(core.status());
  const xcb_keycode_t control = core->keycodeFor(kControlL);
  const xcb_keycode_t v = core->keycodeFor(kLowerV);
  if (!control || !v) return fail(Status(StatusCode::failedPrecondition, "the keymap has no Control_L or V key"));
  xcb_connection_t* c = connection_->get();
  auto post = [&](xcb_keycode_t kc, bool press) {
    if (observer_ && modifierKeyFor(kc)) observer_(kc, press);
    xcb_test_fake_input(c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, kc, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  };
  post(control, true);
  post(v, true);
  post(v, false);
  post(control, false);
  if (!connection_->sync().isOk()) return fail(X11Connection::lostStatus());
  return Status::ok();
}

}  // namespace quorvel
