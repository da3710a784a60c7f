#pragma once

#include <memory>
#include <string>

#include "support/desktop/child_process.h"

namespace quorvel::test {

// A private session bus for one test: dbus-daemon with the session configuration on a socket in
// a temporary folder. `address()` is the value for DBUS_SESSION_BUS_ADDRESS.
class DbusSession {
 public:
  DbusSession();
  ~DbusSession();
  DbusSession(const DbusSession&) = delete;
  DbusSession& operator=(const DbusSession&) = delete;

  const std::string& address() const { return address_; }

 private:
  std::unique_ptr<ChildProcess> daemon_;
  std::string address_;
};

}  // namespace quorvel::test
