/*
 * Starts Xvfb as a child process and reads its display number from a pipe whose write end is
 * passed with -displayfd.
 */
#include "support/desktop/xvfb_session.h"

#include <poll.h>
#include <unistd.h>

#include <stdexcept>

namespace quorvel::test {

XvfbSession::XvfbSession(const std::string& screen, std::optional<int> fixedNumber) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> arguments{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                     "-nolisten", "tcp", "-noreset", "-ac"};
  // A fixed number goes right after the program name, as ":N".
  if (fixedNumber) arguments.insert(arguments.begin() + 1, ":" + std::to_string(*fixedNumber));
  server_ = std::make_unique<ChildProcess>(std::move(arguments), std::vector<std::string>{}, fds[1]);
  // The parent's copy of the write end is closed, so read sees end of file once the child's copy
  // closes.
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // Xvfb writes the display number once it accepts clients; 60 s bounds a broken start.
  while (poll(&p, 1, 60'000) > 0) {
    char c = 0;
    // Reading ends at newline, end of file or error: "12\n" gives ":12".
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  // Nothing read within the poll limit means no display.
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  display_ = ":" + number;
}

XvfbSession::~XvfbSession() = default;

}  // namespace quorvel::test
