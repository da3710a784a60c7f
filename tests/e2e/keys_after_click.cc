/*
 * Connects to an X display, subscribes on the root window to XInput2 raw key and first-button
 * presses from every master device, and tallies them in the server's order. The constructor also
 * notes the modifier keycodes and the highest keycode without keysyms, which the character tally
 * skips. count() and characters() each drain the connection through read() first. read() restarts
 * the after-click tally at each first-button press and freezes it at the next hotkey press.
 */
#include "keys_after_click.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace quorvel::test {
namespace {

// Deleter so the replies and events that xcb allocates are released with free.
struct Free {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

}  // namespace

KeysAfterClick::KeysAfterClick(const std::string& display, std::uint8_t hotkey)
    : connection_(xcb_connect(display.c_str(), nullptr)), hotkey_(hotkey) {
  if (xcb_connection_has_error(connection_)) {
    xcb_disconnect(connection_);
    throw std::runtime_error("cannot connect to X display " + display);
  }
  const xcb_query_extension_reply_t* xi = xcb_get_extension_data(connection_, &xcb_input_id);
  Owned<xcb_input_xi_query_version_reply_t> version(
      xi && xi->present
          ? xcb_input_xi_query_version_reply(connection_, xcb_input_xi_query_version(connection_, 2, 2), nullptr)
          : nullptr);
  // Each failure path disconnects here because the destructor does not run when the constructor
  // throws.
  if (!version) {
    xcb_disconnect(connection_);
    throw std::runtime_error("the X server has no XInput 2");
  }
  xiOpcode_ = xi->major_opcode;
  // The single mask word sits right after the header, as XISelectEvents expects; the header's 1 is
  // the mask length in 32-bit words.
  struct {
    xcb_input_event_mask_t head;
    std::uint32_t bits;
  } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  Owned<xcb_generic_error_t> error(
      xcb_request_check(connection_, xcb_input_xi_select_events_checked(connection_, root, 1, &mask.head)));
  if (error) {
    xcb_disconnect(connection_);
    throw std::runtime_error("the X server refused raw events");
  }
  Owned<xcb_get_modifier_mapping_reply_t> mapping(
      xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr));
  if (mapping) {
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    modifiers_.assign(codes, codes + xcb_get_modifier_mapping_keycodes_length(mapping.get()));
  }
  // The app's key that types nothing is the highest keycode without keysyms (typing lends the
  // lowest); it may go out just after a quick tap of the hotkey.
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  // For example, min_keycode 8 and max_keycode 255 give 248 rows of keysyms_per_keycode entries
  // each.
  const int count = setup->max_keycode - setup->min_keycode + 1;
  Owned<xcb_get_keyboard_mapping_reply_t> keymap(xcb_get_keyboard_mapping_reply(
      connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr));
  if (keymap) {
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(keymap.get());
    const int width = keymap->keysyms_per_keycode;
    // Scans downward and stops at the first all-zero row; if none exists, neutral_ stays 0, which
    // no pressed key matches since X keycodes start at 8.
    for (int code = count - 1; code >= 0 && neutral_ == 0; --code) {
      if (std::all_of(syms + code * width, syms + (code + 1) * width, [](xcb_keysym_t s) { return s == 0; }))
        neutral_ = static_cast<std::uint8_t>(setup->min_keycode + code);
    }
  }
}

KeysAfterClick::~KeysAfterClick() { xcb_disconnect(connection_); }

int KeysAfterClick::count() {
  read();
  // -1 until a first-button press has been read.
  return clicked_ ? after_ : -1;
}

int KeysAfterClick::characters() {
  read();
  return characters_;
}

void KeysAfterClick::read() {
  // Once the reply is here, every event sent before it is queued.
  Owned<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  while (Owned<xcb_generic_event_t> event{xcb_poll_for_queued_event(connection_)}) {
    // The high bit only marks events sent with SendEvent, so it is masked off before comparing.
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC) continue;
    const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
    if (ge->extension != xiOpcode_) continue;
    if (ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS &&
        reinterpret_cast<const xcb_input_raw_button_press_event_t*>(ge)->detail == 1) {
      // A later click resets after_, so only keys after the last click count.
      clicked_ = counting_ = true;
      after_ = 0;
    } else if (ge->event_type == XCB_INPUT_RAW_KEY_PRESS) {
      const auto key = static_cast<std::uint8_t>(reinterpret_cast<const xcb_input_raw_key_press_event_t*>(ge)->detail);
      // Counted whether or not a click came, unlike after_.
      if (key != hotkey_ && key != neutral_ && std::find(modifiers_.begin(), modifiers_.end(), key) == modifiers_.end())
        ++characters_;
      // After the hotkey, further keys are not counted until another click.
      if (key == hotkey_) {
        counting_ = false;
      } else if (counting_) {
        ++after_;
      }
    }
  }
}

}  // namespace quorvel::test
