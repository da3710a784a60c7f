#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace quorvel::ipc {

// The one thread that opens service sockets and spawns services. It lives as long as the
// process: a child's parent death signal follows the thread that forked it, so the services it
// starts end when the process ends, not when some worker thread does. It also reaps them.
//
// A service it starts waits at a gate (passGate) until this process has kept what the check of
// its peer reads of it (codesign::PeerProcess::keep): a service that then makes itself
// non-dumpable can still be checked by the app that started it, and by no other process.
class LauncherThread {
 public:
  struct Spawn {
    std::string executable;             // absolute
    std::vector<std::string> arguments;  // argv[1...]
    std::vector<std::string> environment;  // "NAME=value", the whole environment
  };

  static LauncherThread& instance();

  // Runs `task` on the thread, after the tasks posted before it.
  void post(std::function<void()> task);
  bool isCurrent() const;

  // On the thread only: forks and execs `spawn` (no shell, stdin /dev/null, every descriptor but
  // stdio and the gate closed, signals reset, SIGTERM when this process ends); once it has
  // exec'd, keeps what a peer check reads of it and opens its gate. The child is reaped, and
  // forgotten, when it exits.
  Result<pid_t> spawn(const Spawn& spawn);

  // In a service: returns once the launcher that started it has kept what it reads of it, at
  // once in a process started otherwise. Call before the service may become non-dumpable.
  static void passGate();
  // On the thread only: whether child `pid` has exited (and reaps it).
  bool hasExited(pid_t pid);

 private:
  LauncherThread();
  void run();
  void reapReady();
  struct State;
  State* state_;  // never freed, like the thread
};

}  // namespace quorvel::ipc
