/*
 * RAII helper that creates and maps a 100x100 window on a given connection and destroys it when it
 * goes out of scope. After every request it syncs, so the server has applied the request before
 * the test goes on. This lets another connection see a property, a focus change or a window's
 * removal right away.
 */
#pragma once

#include <xcb/xcb.h>

#include <string_view>

#include "platform/x11/x11_connection.h"

namespace quorvel::test {

// A mapped top-level window of `connection`'s client, destroyed with the object.
class TestWindow {
 public:
  // A parent of XCB_NONE means the root window. Pass another TestWindow's id to make a child.
  explicit TestWindow(X11Connection& connection, xcb_window_t parent = XCB_NONE) : connection_(connection) {
    xcb_connection_t* c = connection_.get();
    window_ = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, parent ? parent : connection_.root(), 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c, window_);
    (void)connection_.sync();
  }
  ~TestWindow() {
    xcb_destroy_window(connection_.get(), window_);
    (void)connection_.sync();
  }
  // A copy would destroy the same window twice.
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  xcb_window_t id() const { return window_; }
  void setProperty(xcb_atom_t name, xcb_atom_t type, std::uint8_t format, std::uint32_t count, const void* data) {
    xcb_change_property(connection_.get(), XCB_PROP_MODE_REPLACE, window_, name, type, format, count, data);
    (void)connection_.sync();
  }
  // The value needs no terminating NUL, because the count is its size.
  void setString(std::string_view name, std::string_view value) {
    setProperty(connection_.atom(name), XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(value.size()), value.data());
  }
  void focus() {
    // XCB_INPUT_FOCUS_PARENT makes the focus fall back to the parent once this window is
    // destroyed.
    xcb_set_input_focus(connection_.get(), XCB_INPUT_FOCUS_PARENT, window_, XCB_CURRENT_TIME);
    (void)connection_.sync();
  }

 private:
  // Held by reference, so the connection must outlive the window.
  X11Connection& connection_;
  xcb_window_t window_;
};

}  // namespace quorvel::test
