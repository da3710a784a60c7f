/*
 * Starts a helper program in its own process group and takes that whole group down again. The
 * constructor forks. The child then adds its environment entries, closes other descriptors and
 * execs the program. stop and running both reap the leader and then kill the group, so anything
 * the program started goes too.
 */
#include "support/desktop/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace quorvel::test {
namespace {

// Splits seconds into whole and fractional parts, e.g. 0.02 gives 0 s and 20000000 ns.
void pause(double seconds) {
  timespec ts{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
  nanosleep(&ts, nullptr);
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> environment, int keepFd) {
  if (argv.empty()) throw std::invalid_argument("ChildProcess: empty argv");
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // setpgid runs in both processes, so the group exists whichever runs first, before the parent
    // ever signals -pid.
    setpgid(0, 0);
    for (auto& e : environment) putenv(e.data());
    // Only stdin/stdout/stderr and the one descriptor the child must inherit stay open.
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != keepFd) close(fd);
    }
    // Clears close-on-exec so the kept descriptor survives execvp.
    if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
    execvp(args[0], args.data());
    // Reached only if execvp fails. _exit avoids running the parent's atexit handlers in the copy
    // made by fork.
    _exit(127);
  }
  setpgid(pid_, pid_);
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    kill(-pid_, SIGKILL);
    pid_ = -1;
    return false;
  }
  return true;
}

void ChildProcess::stop(double graceSeconds) {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  // Polling a child's end is waiting, not timing: the grace only bounds a stuck process.
  for (double waited = 0; waited < graceSeconds; waited += 0.02) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      kill(-pid_, SIGKILL);
      pid_ = -1;
      return;
    }
    pause(0.02);
  }
  kill(-pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace quorvel::test
