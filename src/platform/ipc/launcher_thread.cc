#include "platform/ipc/launcher_thread.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/posix_error.h"
#include "platform/base/unique_fd.h"
#include "platform/codesign/peer_process.h"
#include "platform/ipc/ipc_log.h"

namespace quorvel::ipc {

namespace {

// Where a child finds its gate, and what tells it to look there.
constexpr int kGateFd = 3;
constexpr const char* kGateVariable = "QUORVEL_LAUNCH_GATE=3";
// Where a child reports a failed exec.
constexpr int kChildReportFd = 4;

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
  envp.insert(envp.end() - 1, const_cast<char*>(kGateVariable));
  UniqueFd devNull(open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!devNull.isValid()) return posixError("open /dev/null", errno);
  // The gate: the child holds its read end until this end closes. The report: closed by a
  // successful exec, or given the errno of a failed one. The child's ends sit above the numbers
  // it moves them to.
  int gate[2];
  int report[2];
  if (pipe2(gate, O_CLOEXEC) != 0) return posixError("pipe", errno);
  UniqueFd gateOpen(gate[1]);
  UniqueFd gateHeld(fcntl(gate[0], F_DUPFD_CLOEXEC, kChildReportFd + 1));
  close(gate[0]);
  if (pipe2(report, O_CLOEXEC) != 0) return posixError("pipe", errno);
  UniqueFd reportRead(report[0]);
  UniqueFd reportWrite(fcntl(report[1], F_DUPFD_CLOEXEC, kChildReportFd + 1));
  close(report[1]);
  if (!gateHeld.isValid() || !reportWrite.isValid()) return posixError("fcntl", errno);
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
    if (dup2(devNull.get(), STDIN_FILENO) < 0 || dup2(gateHeld.get(), kGateFd) < 0 ||
        dup3(reportWrite.get(), kChildReportFd, O_CLOEXEC) < 0 ||
        syscall(SYS_close_range, kChildReportFd + 1U, ~0U, 0U) != 0) {
      _exit(127);
    }
    execve(argv[0], argv.data(), envp.data());
    const int err = errno;
    [[maybe_unused]] auto n = write(kChildReportFd, &err, sizeof err);
    _exit(127);
  }
  gateHeld.reset();
  reportWrite.reset();
  state_->children.emplace(pid, UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0U))));
  int execError = 0;
  ssize_t n;
  do {
    n = read(reportRead.get(), &execError, sizeof execError);
  } while (n < 0 && errno == EINTR);
  if (n > 0) return posixError("exec \"" + spawn.executable + "\"", execError);
  // Kept before the gate opens; a service that cannot be kept is refused by its check later.
  if (const Status kept = codesign::PeerProcess::keep(pid); !kept.isOk()) {
    ipcLogger().error("cannot keep the process of %{public}s: %{public}s", spawn.executable, kept.message());
  }
  return pid;
}

void LauncherThread::passGate() {
  const char* gate = std::getenv("QUORVEL_LAUNCH_GATE");
  struct stat st {};
  if (gate == nullptr || std::strcmp(gate, "3") != 0 || fstat(kGateFd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  char byte;
  while (read(kGateFd, &byte, 1) > 0 || errno == EINTR) {
  }
  close(kGateFd);
}

}  // namespace quorvel::ipc
