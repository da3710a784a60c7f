#include "platform/ipc/launcher_thread.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/posix_error.h"
#include "platform/base/unique_fd.h"
#include "platform/codesign/peer_process.h"
#include "platform/ipc/exec_seal.h"
#include "platform/ipc/ipc_log.h"

namespace quorvel::ipc {

namespace {

// Where a child reports a failed exec; the first descriptor above its parent's view.
constexpr int kChildReportFd = 3;
constexpr unsigned kFirstFreeFd = 7;

// Waits for child `pid`, traced by this thread, to stop at its exec; lets every other stop go on
// (a signal is delivered as it would be untraced). False once it has ended.
bool awaitExecStop(pid_t pid) {
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, __WALL) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!WIFSTOPPED(status)) return false;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) return true;
    const int event = status >> 16;
    const int signal = event == 0 ? WSTOPSIG(status) : 0;
    if (ptrace(PTRACE_CONT, pid, nullptr, signal) != 0) return false;
  }
}

}  // namespace

struct LauncherThread::State {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  UniqueFd wake;
  std::thread::id id;
  std::map<pid_t, UniqueFd> children;  // pid -> pidfd (invalid when pidfd_open failed)
};

LauncherThread& LauncherThread::instance() {
  static LauncherThread* thread = new LauncherThread();  // never destroyed, see the header
  return *thread;
}

LauncherThread::LauncherThread() : state_(new State) {
  state_->wake.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  std::thread t([this] { run(); });
  state_->id = t.get_id();
  t.detach();
}

bool LauncherThread::isCurrent() const { return std::this_thread::get_id() == state_->id; }

void LauncherThread::post(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = write(state_->wake.get(), &one, sizeof one);
}

void LauncherThread::run() {
  pthread_setname_np(pthread_self(), "quorvel.launch");
  for (;;) {
    std::vector<pollfd> fds{{state_->wake.get(), POLLIN, 0}};
    for (const auto& [pid, pidfd] : state_->children) {
      if (pidfd.isValid()) fds.push_back({pidfd.get(), POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) continue;
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] auto n = read(state_->wake.get(), &count, sizeof count);
    }
    reapReady();
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(state_->mutex);
        if (state_->tasks.empty()) break;
        task = std::move(state_->tasks.front());
        state_->tasks.pop_front();
      }
      task();
    }
  }
}

void LauncherThread::reapReady() {
  for (auto it = state_->children.begin(); it != state_->children.end();) {
    int status = 0;
    const pid_t r = waitpid(it->first, &status, WNOHANG);
    if (r == it->first || (r < 0 && errno == ECHILD)) {
      codesign::PeerProcess::forget(it->first);
      it = state_->children.erase(it);
    } else {
      ++it;
    }
  }
}

bool LauncherThread::hasExited(pid_t pid) {
  reapReady();
  return state_->children.find(pid) == state_->children.end();
}

Result<pid_t> LauncherThread::spawn(const Spawn& spawn) {
  // Everything the child needs is made before fork: after it only system calls run.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spawn.executable.c_str()));
  for (const auto& a : spawn.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : spawn.environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  UniqueFd devNull(open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!devNull.isValid()) return posixError("open /dev/null", errno);
  // The report: closed by a successful exec, or given the errno of a failed step. The view:
  // what the child needs to check this process, which it cannot read itself. The child's
  // descriptors sit above the numbers it moves them to.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return posixError("pipe", errno);
  UniqueFd reportRead(report[0]);
  UniqueFd reportWrite(fcntl(report[1], F_DUPFD_CLOEXEC, kFirstFreeFd));
  close(report[1]);
  if (!reportWrite.isValid()) return posixError("fcntl", errno);
  QUORVEL_ASSIGN_OR_RETURN(const std::vector<UniqueFd> opened, codesign::PeerProcess::openOwnView());
  std::vector<UniqueFd> view;
  for (const UniqueFd& fd : opened) {
    view.emplace_back(fcntl(fd.get(), F_DUPFD_CLOEXEC, kFirstFreeFd));
    if (!view.back().isValid()) return posixError("fcntl", errno);
  }
  const pid_t parent = getpid();

  const pid_t pid = fork();
  if (pid < 0) return posixError("fork", errno);
  if (pid == 0) {
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (dup2(devNull.get(), STDIN_FILENO) < 0 || dup3(reportWrite.get(), kChildReportFd, O_CLOEXEC) < 0) _exit(127);
    for (std::size_t i = 0; i < view.size(); ++i) {
      if (dup2(view[i].get(), parentViewFds[i]) < 0) _exit(127);
    }
    if (syscall(SYS_close_range, kFirstFreeFd, ~0U, 0U) != 0) _exit(127);
    // Traced by the thread that forked it from before any other process could attach: this
    // process is non-dumpable (makeProcessPrivate), and so is the child until it execs.
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 && raise(SIGSTOP) == 0) execve(argv[0], argv.data(), envp.data());
    const int err = errno;
    [[maybe_unused]] auto n = write(kChildReportFd, &err, sizeof err);
    _exit(127);
  }
  reportWrite.reset();
  view.clear();
  state_->children.emplace(pid, UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0U))));
  const auto failed = [&](const std::string& what) {
    kill(pid, SIGKILL);
    int err = 0;
    if (read(reportRead.get(), &err, sizeof err) == sizeof err) return posixError(what + " \"" + spawn.executable + "\"", err);
    return Status(StatusCode::unavailable, "the service \"" + spawn.executable + "\" ended before it ran");
  };
  int status = 0;
  while (waitpid(pid, &status, __WALL) < 0 && errno == EINTR) {
  }
  if (!WIFSTOPPED(status) || ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL | PTRACE_O_TRACESYSGOOD) != 0 ||
      ptrace(PTRACE_CONT, pid, nullptr, 0) != 0) {
    return failed("could not trace");
  }
  if (!awaitExecStop(pid)) return failed("exec");
  const auto execd = std::chrono::steady_clock::now();
  // Kept while it has run nothing of its own, then made non-dumpable before it does.
  if (const Status kept = codesign::PeerProcess::keep(pid); !kept.isOk()) {
    ipcLogger().error("cannot keep the process of %{public}s: %{public}s", spawn.executable, kept.message());
  }
  if (const Status sealed = sealStoppedChild(pid); !sealed.isOk()) {
    kill(pid, SIGKILL);
    return Status(sealed.code(), "could not seal \"" + spawn.executable + "\": " + sealed.message());
  }
  const auto sealedAt = std::chrono::steady_clock::now();
  if (ptrace(PTRACE_DETACH, pid, nullptr, 0) != 0) {
    const Status detached = posixError("could not let go of the service it started", errno);
    kill(pid, SIGKILL);
    return detached;
  }
  ipcLogger().info("started %{public}s as pid %{public}d, non-dumpable %{public}lld us after its exec", spawn.executable,
                   static_cast<int>(pid),
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(sealedAt - execd).count()));
  return pid;
}

}  // namespace quorvel::ipc
