/*
 * Drives a private X server over XCB for the tests. XDriver injects keys, clicks and server-side
 * delays through the XTEST extension, sets focus and stacking, and reads window-manager
 * properties, selections and the keymap. KeyboardGrabHolder holds a keyboard grab on its own
 * connection for as long as it lives. Most requests that change state are followed by a round
 * trip, so the server has handled them before the call returns. Each reply and error is owned by
 * Owned, which frees it with std::free.
 */
#include "support/scene/x_driver.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

namespace quorvel::test {
namespace {

// The bound on the wait in selectionText and on KeyboardGrabHolder's grab retries.
constexpr auto kLimit = std::chrono::seconds(10);

// XCB replies and errors are allocated with malloc, so they are released with std::free rather
// than delete.
struct Free {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

xcb_connection_t* connect(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  // xcb_connect returns a connection object even when it fails, so that object is disconnected
  // before throwing.
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    throw std::runtime_error("cannot connect to X display " + display);
  }
  return c;
}

// Uses the first screen's root window.
xcb_window_t rootOf(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// A 32-bit client message about `window`: `first`, then the current time.
xcb_client_message_event_t clientMessage(xcb_window_t window, xcb_atom_t type, std::uint32_t first) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  event.data.data32[0] = first;
  // The second 32-bit slot carries the timestamp that WM_DELETE_WINDOW and _NET_ACTIVE_WINDOW
  // messages expect there.
  event.data.data32[1] = XCB_CURRENT_TIME;
  return event;
}

// Waits until the server has handled everything sent so far.
void sync(xcb_connection_t* c) { Owned<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

}  // namespace

XDriver::XDriver(const std::string& display) : connection_(connect(display)), root_(rootOf(connection_)) {
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  minKeycode_ = setup->min_keycode;
  maxKeycode_ = setup->max_keycode;
  // Asks for XTEST 2.2; a null reply means the server lacks the extension, and the constructor
  // throws.
  Owned<xcb_test_get_version_reply_t> version(
      xcb_test_get_version_reply(connection_, xcb_test_get_version(connection_, 2, 2), nullptr));
  if (!version) throw std::runtime_error("the X server has no XTEST");
  window_ = xcb_generate_id(connection_);
  // A 1x1 input-only window that is never mapped; selectionText uses it as the requestor and as
  // the owner of the property.
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  sync(connection_);
}

XDriver::~XDriver() { xcb_disconnect(connection_); }

void XDriver::press(std::uint8_t keycode, int delayMs) {
  // delayMs is XTEST's server-side delay, in milliseconds, before the press takes effect.
  xcb_test_fake_input(connection_, XCB_KEY_PRESS, keycode, static_cast<std::uint32_t>(delayMs), XCB_NONE, 0, 0, 0);
  sync(connection_);
}

void XDriver::waitOnServer(int milliseconds) {
  constexpr std::uint8_t kRelative = 1;
  // A relative pointer motion by (0, 0) with a delay of `milliseconds`: the pointer stays put, and
  // requests sent later queue behind that delay on the server.
  xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, kRelative, static_cast<std::uint32_t>(milliseconds), XCB_NONE,
                      0, 0, 0);
  sync(connection_);
}

void XDriver::release(std::uint8_t keycode) {
  xcb_test_fake_input(connection_, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  sync(connection_);
}

bool XDriver::isDown(std::uint8_t keycode) {
  Owned<xcb_query_keymap_reply_t> keys(xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr));
  // The keymap reply is a 32-byte bitmap with one bit per keycode; keycode 134 is byte 16, bit 6.
  // A failed reply counts as not down.
  return keys && (keys->keys[keycode / 8] & (1u << (keycode % 8))) != 0;
}

void XDriver::focus(std::uint32_t window) {
  // With revert-to-parent, the focus passes to the window's parent if the window goes away.
  xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
  sync(connection_);
}

void XDriver::click(std::uint32_t window, int x, int y) {
  // Window coordinates are turned into root coordinates for the absolute motion; (10, 5) in a
  // window whose origin is at root (100, 200) becomes (110, 205).
  Owned<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
      connection_, xcb_translate_coordinates(connection_, window, root_, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)),
      nullptr));
  if (!at) throw std::runtime_error("no such window to click into");
  xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, at->dst_x, at->dst_y, 0);
  // Button 1 is pressed and released where the pointer now is.
  xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  sync(connection_);
}

std::pair<std::string, std::string> XDriver::wmClass(std::uint32_t window) {
  Owned<xcb_get_property_reply_t> value(xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 1024), nullptr));
  if (!value) return {};
  const std::string both(static_cast<const char*>(xcb_get_property_value(value.get())),
                         static_cast<std::size_t>(xcb_get_property_value_length(value.get())));
  const std::size_t end = both.find('\0');
  if (end == std::string::npos) return {both, {}};
  const std::string rest = both.substr(end + 1);
  return {both.substr(0, end), rest.substr(0, rest.find('\0'))};
}

void XDriver::raise(std::uint32_t window) {
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  sync(connection_);
}

std::uint32_t XDriver::focusedWindow() {
  Owned<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  // 0 when the reply fails.
  return reply ? reply->focus : 0;
}

bool XDriver::askToClose(std::uint32_t window) {
  const xcb_client_message_event_t event = clientMessage(window, atom("WM_PROTOCOLS"), atom("WM_DELETE_WINDOW"));
  Owned<xcb_generic_error_t> error(xcb_request_check(
      connection_, xcb_send_event_checked(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event))));
  return !error;
}

bool XDriver::takesCloseRequests(std::uint32_t window) {
  Owned<xcb_get_property_reply_t> value(xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, window, atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 0, 64), nullptr));
  // Only format 32 can hold atoms; a missing property or any other format counts as not taking
  // close requests.
  if (!value || value->format != 32) return false;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(value.get()));
  const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
  // The value length is in bytes, so dividing by 4 gives the number of atoms to search.
  return std::find(atoms, atoms + xcb_get_property_value_length(value.get()) / 4, deleteWindow) !=
         atoms + xcb_get_property_value_length(value.get()) / 4;
}

// Reads up to 4096 32-bit items of the named property. A missing property, a mismatched type or a
// format other than 32 gives an empty list.
std::vector<std::uint32_t> XDriver::cardinals(std::uint32_t window, const char* name, std::uint32_t type) {
  Owned<xcb_get_property_reply_t> value(xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, window, atom(name), type, 0, 4096), nullptr));
  if (!value || value->format != 32) return {};
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(value.get()));
  return {values, values + xcb_get_property_value_length(value.get()) / 4};
}

// A nonempty _NET_SUPPORTING_WM_CHECK on the root window counts as a window manager having taken
// the screen.
bool XDriver::windowManaged() { return !cardinals(root_, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty(); }

std::uint32_t XDriver::clientOf(int pid) {
  // Scans the managed clients in _NET_CLIENT_LIST order; the first whose _NET_WM_PID equals pid is
  // returned, and 0 if none matches.
  for (const std::uint32_t window : cardinals(root_, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
    const auto owner = cardinals(window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
    if (!owner.empty() && owner[0] == static_cast<std::uint32_t>(pid)) return window;
  }
  return 0;
}

void XDriver::activate(std::uint32_t window) {
  // From a pager (2): honoured whatever the focus-stealing rules.
  const xcb_client_message_event_t event = clientMessage(window, atom("_NET_ACTIVE_WINDOW"), 2);
  // Sent to the root window with the substructure masks, the way EWMH requests to the window
  // manager are sent.
  xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  sync(connection_);
}

std::uint32_t XDriver::activeWindow() {
  const auto active = cardinals(root_, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
  return active.empty() ? 0 : active[0];
}

std::vector<std::pair<std::uint32_t, bool>> XDriver::shownTopLevels() {
  std::vector<std::pair<std::uint32_t, bool>> shown;
  // Lists only direct children of the root that are viewable; the bool marks override-redirect
  // windows.
  Owned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
  if (!tree) return shown;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    Owned<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, children[i]), nullptr));
    if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
      shown.emplace_back(children[i], attributes->override_redirect != 0);
    }
  }
  return shown;
}

std::uint32_t XDriver::shownWindowTitled(const std::string& title) {
  std::vector<std::uint32_t> windows;
  for (const auto& [window, popup] : shownTopLevels()) windows.push_back(window);
  // A window manager puts every window it manages into a frame of its own.
  for (const std::uint32_t client : cardinals(root_, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
    Owned<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, client), nullptr));
    if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) windows.push_back(client);
  }
  // Compares the raw WM_NAME bytes exactly with `title`. Root children are checked before managed
  // clients, the first match wins, and the result is 0 if nothing matches.
  for (const std::uint32_t window : windows) {
    Owned<xcb_get_property_reply_t> name(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr));
    if (name && std::string(static_cast<const char*>(xcb_get_property_value(name.get())),
                            static_cast<std::size_t>(xcb_get_property_value_length(name.get()))) == title) {
      return window;
    }
  }
  return 0;
}

std::vector<std::uint32_t> XDriver::popups() {
  std::vector<std::uint32_t> shown;
  for (const auto& [window, popup] : shownTopLevels()) {
    // Viewable override-redirect top-level windows count as popups.
    if (popup) shown.push_back(window);
  }
  return shown;
}

std::vector<std::uint32_t> XDriver::keymap() {
  // The keycode range is inclusive: a minimum of 8 and a maximum of 255 give 248 keycodes.
  const int count = maxKeycode_ - minKeycode_ + 1;
  Owned<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
      connection_, xcb_get_keyboard_mapping(connection_, minKeycode_, static_cast<std::uint8_t>(count)), nullptr));
  if (!reply) throw std::runtime_error("cannot read the keymap");
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
  std::vector<std::uint32_t> out(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
  // keysyms_per_keycode is appended as the last element, so keycodeOf can read it back.
  out.push_back(reply->keysyms_per_keycode);
  return out;
}

std::uint8_t XDriver::keycodeOf(std::uint32_t keysym) {
  const std::vector<std::uint32_t> map = keymap();
  const std::uint32_t perKeycode = map.back();
  // Only the first keysym of each keycode is compared, and the loop stops before the appended
  // count. With 4 keysyms per keycode and a minimum of 8, a match at index 20 gives keycode 8 + 20
  // / 4 = 13.
  for (std::size_t i = 0; perKeycode > 0 && i + 1 < map.size(); i += perKeycode) {
    if (map[i] == keysym) return static_cast<std::uint8_t>(minKeycode_ + i / perKeycode);
  }
  // 0 when no keycode's first keysym matches.
  return 0;
}

std::uint32_t XDriver::atom(const char* name) {
  Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::char_traits<char>::length(name)), name),
      nullptr));
  if (!reply) throw std::runtime_error(std::string("cannot intern ") + name);
  return reply->atom;
}

std::optional<std::string> XDriver::clipboardText() { return selectionText("CLIPBOARD"); }

std::optional<std::string> XDriver::primaryText() { return selectionText("PRIMARY"); }

std::optional<std::string> XDriver::selectionText(const char* name) {
  const xcb_atom_t selection = atom(name);
  const xcb_atom_t utf8 = atom("UTF8_STRING");
  const xcb_atom_t property = atom("QUORVEL_TEST_CLIPBOARD");
  // Asks the selection owner to convert the selection to UTF8_STRING into a property on the hidden
  // window; the answer arrives as a SelectionNotify event.
  xcb_convert_selection(connection_, window_, selection, utf8, property, XCB_CURRENT_TIME);
  xcb_flush(connection_);
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    Owned<xcb_generic_event_t> event(xcb_poll_for_event(connection_));
    if (!event) {
      if (xcb_connection_has_error(connection_)) return std::nullopt;
      // With no event queued, this waits up to 50 ms for the connection's socket to become
      // readable, then polls again.
      pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
      ::poll(&fd, 1, 50);
      continue;
    }
    // The top bit marks events sent through SendEvent, so it is masked off before the type is
    // compared.
    if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) continue;
    const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
    if (notify->selection != selection) continue;  // a late answer about the other selection
    // A None property means the owner refused the conversion or there was no owner.
    if (notify->property == XCB_NONE) return std::nullopt;
    Owned<xcb_get_property_reply_t> value(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 1, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
        nullptr));
    if (!value) return std::nullopt;
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(value.get()));
    return std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(value.get())));
  }
  return std::nullopt;
}

KeyboardGrabHolder::KeyboardGrabHolder(const std::string& display) : connection_(connect(display)) {
  const xcb_window_t root = rootOf(connection_);
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  // Retries the grab every 20 ms until it succeeds or kLimit passes; on timeout it disconnects and
  // throws.
  for (;;) {
    Owned<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(
        connection_,
        xcb_grab_keyboard(connection_, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
    if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      xcb_disconnect(connection_);
      throw std::runtime_error("cannot grab the keyboard");
    }
    // Another client (a key held through XTest) may hold it for a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

KeyboardGrabHolder::~KeyboardGrabHolder() {
  xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
  // The round trip ensures the server has processed the ungrab before the connection closes.
  sync(connection_);
  xcb_disconnect(connection_);
}

}  // namespace quorvel::test
