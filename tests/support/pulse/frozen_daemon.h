#pragma once

#include <signal.h>
#include <sys/types.h>

#include "support/pulse/pulse_daemon.h"

namespace quorvel::test {

// The daemon frozen (SIGSTOP) for a scope: it holds its socket open but answers nothing.
class Frozen {
 public:
  explicit Frozen(const PulseDaemon& daemon) : pid_(daemon.pid()) { ::kill(pid_, SIGSTOP); }
  ~Frozen() { thaw(); }
  Frozen(const Frozen&) = delete;
  Frozen& operator=(const Frozen&) = delete;
  void thaw() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    forget();
  }
  void forget() { pid_ = -1; }

 private:
  pid_t pid_;
};

}  // namespace quorvel::test
