#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <xcb/xcb.h>

namespace quorvel::test {

// Plays the window manager's part for tests on a bare X server: makes top-level windows that
// carry an app's identity and lists them in the root window's _NET_CLIENT_LIST. Header-only;
// the test links xcb.
class FakeClientList {
 public:
  explicit FakeClientList(const std::string& display) {
    int screen = 0;
    connection_ = xcb_connect(display.c_str(), &screen);
    if (xcb_connection_has_error(connection_) != 0) throw std::runtime_error("cannot reach " + display);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    clientList_ = intern("_NET_CLIENT_LIST");
  }
  ~FakeClientList() { xcb_disconnect(connection_); }
  FakeClientList(const FakeClientList&) = delete;
  FakeClientList& operator=(const FakeClientList&) = delete;

  // A new window with `property` (UTF8_STRING) set to `value`, added to the list.
  std::uint32_t open(std::string_view property, std::string_view value) {
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, intern(property), intern("UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(value.size()), value.data());
    windows_.push_back(window);
    publish();
    return window;
  }
  // Destroys the window and takes it off the list.
  void close(std::uint32_t window) {
    std::erase(windows_, window);
    xcb_destroy_window(connection_, window);
    publish();
  }

 private:
  xcb_atom_t intern(std::string_view name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
  }
  void publish() {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, clientList_, XCB_ATOM_WINDOW, 32,
                        static_cast<std::uint32_t>(windows_.size()), windows_.data());
    // A round trip, so the server has applied everything when this returns.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t clientList_ = 0;
  std::vector<xcb_window_t> windows_;
};

}  // namespace quorvel::test
