/*
 * Adds a handler to the shared connection's event stream. The handler picks out XInput raw key
 * events for the guarded keycode. On a press that does not follow an earlier press, it looks for
 * an empty keycode in a freshly read core keymap and sends a press and a release of it through
 * XTest. If none is found, nothing is sent.
 */
#include "platform/x11/lone_tap_guard.h"

#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <algorithm>

#include "platform/x11/core_keymap.h"
#include "platform/x11/modifier_keys.h"
#include "platform/x11/x11_connection.h"

namespace quorvel {

LoneTapGuard::LoneTapGuard(X11Connection& connection)
    : connection_(connection),
      handler_(connection.addEventHandler([this](const xcb_generic_event_t& event) { keyEvent(event); })) {}

LoneTapGuard::~LoneTapGuard() { connection_.removeEventHandler(handler_); }

void LoneTapGuard::guard(std::uint8_t xKeycode) {
  keycode_ = xKeycode;
  down_ = false;
}

void LoneTapGuard::keyEvent(const xcb_generic_event_t& event) {
  // Masking with 0x7f drops the bit that X sets on events delivered by SendEvent.
  if (keycode_ == 0 || (event.response_type & 0x7f) != XCB_GE_GENERIC) return;
  const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(&event);
  if (ge->extension != connection_.extensionOpcode(&xcb_input_id)) return;
  if (ge->event_type != XCB_INPUT_RAW_KEY_PRESS && ge->event_type != XCB_INPUT_RAW_KEY_RELEASE) return;
  const auto* key = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(&event);
  if (key->detail != keycode_) return;
  const bool press = ge->event_type == XCB_INPUT_RAW_KEY_PRESS;
  // Auto-repeat presses arrive while `down_` is already true, so each hold taps at most once.
  if (press && !down_) tapNeutralKey();
  down_ = press;
}

void LoneTapGuard::tapNeutralKey() {
  auto keymap = CoreKeymap::read(connection_);
  if (!keymap.isOk()) return;  // a server gone away hears no key anyway
  // The loop counts down from the highest keycode. The `i-- > 0` form stops after index 0 without
  // wrapping.
  for (std::size_t i = keymap->keycodeCount(); i-- > 0;) {
    const auto kc = static_cast<xcb_keycode_t>(keymap->minKeycode + i);
    const auto row = keymap->row(kc);
    // A keycode is skipped if the fixed modifier table lists it or if any of its keysyms is set.
    if (modifierKeyFor(kc) || std::any_of(row.begin(), row.end(), [](xcb_keysym_t s) { return s != XCB_NO_SYMBOL; }))
      continue;
    xcb_connection_t* c = connection_.get();
    xcb_test_fake_input(c, XCB_KEY_PRESS, kc, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, kc, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    return;
  }
}

}  // namespace quorvel
