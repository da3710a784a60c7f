#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The top-level windows the window manager lists in the root window's _NET_CLIENT_LIST (EWMH),
// read on an X connection of its own, and a signal when that list changes (an app started or
// quit). GUI thread only.
class ClientWindows {
 public:
  using Window = std::uint32_t;

  // Null when `display` (empty: $DISPLAY) cannot be reached.
  static std::unique_ptr<ClientWindows> connect(const std::string& display = {});
  ~ClientWindows();
  ClientWindows(const ClientWindows&) = delete;
  ClientWindows& operator=(const ClientWindows&) = delete;

  // In the window manager's order (oldest first); empty without a window manager.
  std::vector<Window> list() const;
  // A text property (UTF8_STRING or STRING) of `window`, such as "_GTK_APPLICATION_ID", as
  // stored (WM_CLASS holds two NUL-terminated strings); none when it is unset, of another
  // type, or the window is gone.
  std::optional<std::string> textProperty(Window window, std::string_view name) const;
  // A 32-bit CARDINAL property of `window`, such as "_NET_WM_PID"; none when unset.
  std::optional<std::uint32_t> cardinalProperty(Window window, std::string_view name) const;
  // Called on the GUI thread's loop each time the list changes; none to stop.
  void setOnListChange(std::function<void()> handler);

 private:
  struct Impl;
  explicit ClientWindows(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel
