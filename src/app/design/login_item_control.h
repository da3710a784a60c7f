#pragma once

#include <functional>

namespace quorvel {

// What the "Open at login" row needs of the login item, as callbacks, so the design room does
// not depend on how the item is kept. Each is called on the GUI thread while the row lives.
struct LoginItemControl {
  std::function<bool()> isEnabled;
  std::function<void(bool)> setEnabled;
  // Registered, but the system waits for the user's approval.
  std::function<bool()> awaitingApproval;
  std::function<void()> openSettings;
};

}  // namespace quorvel
