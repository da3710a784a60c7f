#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QObject;

namespace quorvel {

class X11Connection;

// The top-level windows the window manager lists in the root window's _NET_CLIENT_LIST (EWMH),
// read on the shared connection, and a signal when that list changes (an app started or quit),
// heard through the connection's event pump. GUI thread only.
class ClientWindows {
 public:
  using Window = std::uint32_t;

  // `connection` must outlive the object.
  explicit ClientWindows(X11Connection& connection);
  ~ClientWindows();
  ClientWindows(const ClientWindows&) = delete;
  ClientWindows& operator=(const ClientWindows&) = delete;

  // In the window manager's order (oldest first); empty without a window manager or a server.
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
  // False when the server cannot be reached; on a new stream, selects the root's changes again.
  bool connect() const;
  // Heard inside any part's read: told from the loop, once for the changes read together.
  void listChanged();

  X11Connection& connection_;
  int handler_ = 0;
  mutable std::uint64_t generation_ = 0;  // the stream the root's changes are selected on
  mutable std::uint32_t clientList_ = 0;  // its _NET_CLIENT_LIST atom
  bool notifyPosted_ = false;
  std::function<void()> onChange_;
  std::unique_ptr<QObject> context_;  // scopes the posted notices
};

}  // namespace quorvel
