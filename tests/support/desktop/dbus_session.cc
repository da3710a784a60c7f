#include "support/desktop/dbus_session.h"

#include <poll.h>
#include <unistd.h>

#include <stdexcept>

namespace quorvel::test {

DbusSession::DbusSession() {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // A socket with a random name, never the user's own bus.
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                               "--address=unix:tmpdir=/tmp", "--print-address=" + std::to_string(fds[1])},
      std::vector<std::string>{}, fds[1]);
  close(fds[1]);
  pollfd p{fds[0], POLLIN, 0};
  while (poll(&p, 1, 60'000) > 0) {
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    address_ += c;
  }
  close(fds[0]);
  if (address_.empty()) throw std::runtime_error("dbus-daemon did not start");
}

DbusSession::~DbusSession() = default;

}  // namespace quorvel::test
