#pragma once

#include "platform/base/status.h"

namespace quorvel {

// The system's own registration of the app as something to start at login, the login item's
// first choice; LoginItem falls back to a unit of its own when it is refused or does not take.
class LoginRegistration {
 public:
  enum class State { notRegistered, enabled, requiresApproval, notFound, unknown };

  virtual ~LoginRegistration() = default;
  virtual Status registerApp() = 0;
  virtual Status unregisterApp() = 0;
  virtual State state() const = 0;
  // Opens the system's settings for it; false when there are none to open.
  virtual bool openSettings() = 0;
};

}  // namespace quorvel
