#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quorvel::test {

// A helper program started for a test (a display server, a bus, a sound server), in its own
// process group, killed with everything it started when the object goes. `environment` entries
// ("NAME=value") are added to the test's own environment.
class ChildProcess {
 public:
  ChildProcess(std::vector<std::string> argv, std::vector<std::string> environment = {},
               int keepFd = -1);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Sends SIGTERM, then SIGKILL after `graceSeconds`, and reaps it. Idempotent.
  void stop(double graceSeconds = 5.0);
  // True while the process has not ended (reaps it if it has).
  bool running();

 private:
  pid_t pid_ = -1;
};

}  // namespace quorvel::test
