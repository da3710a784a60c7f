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
// A service it starts is traced by this thread from before its exec until it has kept what the
// check of its peer reads of it (codesign::PeerProcess::keep) and made it non-dumpable, before
// its first instruction: in a process made private (makeProcessPrivate) no other process of the
// user can trace the service or read its memory at any moment but the few microseconds between
// its exec and that, and the app that started it can still check it. The service is handed
// this process's view of itself (codesign::PeerProcess::openOwnView) at parentViewFds, so that
// it can check this process too.
class LauncherThread {
 public:
  // Where a service finds its parent's executable, maps and environ.
  static constexpr int parentViewFds[] = {4, 5, 6};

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
  // stdio and the view closed, signals reset, SIGTERM when this process ends); stopped at its exec, keeps
  // what a peer check reads of it and seals it (see above). A child that cannot be traced or
  // sealed is killed and the spawn fails. The child is reaped, and forgotten, when it exits.
  Result<pid_t> spawn(const Spawn& spawn);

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
