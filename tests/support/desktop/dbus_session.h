#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/desktop/child_process.h"
#include "support/temp_dir.h"

namespace quorvel::test {

// A private session bus for one test: dbus-daemon with a configuration of our own on a socket in
// a temporary folder. Its only service folder is `serviceDir()`, so nothing the machine has
// installed (a notification daemon, a portal) can be started on it; a test that wants an
// activatable service writes its .service file there. `address()` is the value for
// DBUS_SESSION_BUS_ADDRESS.
class DbusSession {
 public:
  DbusSession();
  ~DbusSession();
  DbusSession(const DbusSession&) = delete;
  DbusSession& operator=(const DbusSession&) = delete;

  const std::string& address() const { return address_; }
  std::filesystem::path serviceDir() const { return folder_ / "services"; }

 private:
  TempDir folder_;
  std::unique_ptr<ChildProcess> daemon_;
  std::string address_;
};

}  // namespace quorvel::test
