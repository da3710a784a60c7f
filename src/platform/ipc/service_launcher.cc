#include "platform/ipc/service_launcher.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "platform/base/posix_error.h"
#include "platform/bundle/bundle.h"
#include "platform/codesign/peer_process.h"
#include "platform/ipc/ipc_log.h"
#include "platform/ipc/launcher_thread.h"
#include "platform/ipc/socket_address.h"
#include "platform/ipc/socket_directory.h"

namespace quorvel::ipc {

namespace {

namespace fs = std::filesystem;

// Only a service that is still running but not yet listening is waited for. A sanitizer build
// loading its libraries on a machine busy with other work can take several seconds for that.
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kRetryInterval = std::chrono::milliseconds(20);

// The executable of the bundle in `appBundle`/Contents/XPCServices whose identifier is
// `serviceName`. Links are not followed, so the service is always inside the app.
Result<std::string> findServiceExecutable(const std::string& appBundle, const std::string& serviceName) {
  const fs::path services = fs::path(appBundle) / "Contents" / "XPCServices";
  std::error_code ec;
  for (fs::directory_iterator it(services, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".xpc" || it->symlink_status(ec).type() != fs::file_type::directory) continue;
    const Bundle bundle = Bundle::at(it->path());
    if (bundle.identifier() != serviceName) continue;
    const auto executable = bundle.executablePath();
    struct stat st {};
    if (!executable || lstat(executable->c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        access(executable->c_str(), X_OK) != 0) {
      return Status(StatusCode::failedPrecondition,
                    fmt::format("\"{}\" holds no executable file", bundle.path().string()));
    }
    return executable->string();
  }
  return Status(StatusCode::notFound,
                fmt::format("no service named {} in \"{}\"", serviceName, services.string()));
}

std::vector<std::string> serviceEnvironment() {
  std::vector<std::string> env{"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) env.push_back(std::string("XDG_RUNTIME_DIR=") + runtime);
  // A run that reads its own log reads its service's too.
  if (const char* toStderr = std::getenv("QUORVEL_LOG_TO_STDERR")) env.push_back(std::string("QUORVEL_LOG_TO_STDERR=") + toStderr);
  return env;
}

// Runs `task` on the launcher thread and waits for it (directly when already there).
template <typename T>
T onLauncherThread(std::function<T()> task) {
  LauncherThread& launcher = LauncherThread::instance();
  if (launcher.isCurrent()) return task();
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  launcher.post([promise, task] { promise->set_value(task()); });
  return future.get();
}

bool nothingListens(int err) { return err == ENOENT || err == ECONNREFUSED; }

// Whether the process that listens at the other end of `socket` is a service this process
// started (on the launcher thread, which reaps and forgets the children).
bool servedByOurChild(const UniqueFd& socket) {
  const Result<codesign::PeerProcess> peer = codesign::PeerProcess::ofSocket(socket.get());
  return peer.isOk() && peer->startedHere();
}

// Logs that the service on `path` is another process's, which this one will not talk to.
void refuseStranger(const std::string& serviceName, const UniqueFd& socket) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length);
  ipcLogger().error("%{public}s is served by pid %{public}d, which this process did not start: refused, starting its own",
                    serviceName, static_cast<int>(credentials.pid));
}

}  // namespace

Result<UniqueFd> ServiceLauncher::connectOrLaunchFromMainBundle(const std::string& serviceName) {
  const Bundle* app = Bundle::main();
  if (app == nullptr || app->extension() != "app") return connectToService(serviceName);
  return connectOrLaunch(serviceName, app->path().string());
}

Result<UniqueFd> ServiceLauncher::connectToService(const std::string& serviceName) {
  QUORVEL_ASSIGN_OR_RETURN(std::string path, socketPathForService(serviceName));
  return connectSocket(path);
}

Result<UniqueFd> ServiceLauncher::connectOrLaunch(const std::string& serviceName, const std::string& appBundle) {
  QUORVEL_ASSIGN_OR_RETURN(std::string path, socketPathForService(serviceName));
  if (appBundle.empty() || appBundle.front() != '/') {
    return Status(StatusCode::failedPrecondition, "the app bundle path is not absolute");
  }
  return onLauncherThread<Result<UniqueFd>>([&]() -> Result<UniqueFd> {
    int err = 0;
    Result<UniqueFd> fd = connectSocket(path, &err);
    if (fd.isOk() && servedByOurChild(*fd)) return fd;
    if (!fd.isOk() && !nothingListens(err)) return fd;
    QUORVEL_ASSIGN_OR_RETURN(std::string executable, findServiceExecutable(appBundle, serviceName));

    const std::string lockPath = path + ".lock";
    UniqueFd lock(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.isValid()) return posixError(fmt::format("open \"{}\"", lockPath), errno);
    int r;
    do {
      r = flock(lock.get(), LOCK_EX);
    } while (r != 0 && errno == EINTR);
    if (r != 0) return posixError(fmt::format("flock \"{}\"", lockPath), errno);

    fd = connectSocket(path, &err);
    if (fd.isOk() && servedByOurChild(*fd)) return fd;
    if (!fd.isOk() && !nothingListens(err)) return fd;
    if (fd.isOk()) {
      // A service of another process's (another instance's, or one started to be changed before
      // it could be checked): its name is taken over by one of ours, and it keeps what it serves.
      refuseStranger(serviceName, *fd);
      if (unlink(path.c_str()) != 0 && errno != ENOENT) return posixError(fmt::format("unlink \"{}\"", path), errno);
    } else {
      QUORVEL_RETURN_IF_ERROR(removeStaleSocket(path));
    }

    LauncherThread& launcher = LauncherThread::instance();
    QUORVEL_ASSIGN_OR_RETURN(pid_t pid, launcher.spawn(LauncherThread::Spawn{executable, {}, serviceEnvironment()}));
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    for (;;) {
      fd = connectSocket(path, &err);
      if (fd.isOk() && servedByOurChild(*fd)) return fd;
      if (!fd.isOk() && !nothingListens(err)) return fd;
      if (launcher.hasExited(pid)) {
        return Status(StatusCode::unavailable, fmt::format("the service {} exited before it listened", serviceName));
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        return Status(StatusCode::unavailable, fmt::format("the service {} did not listen within {} s", serviceName, kStartTimeout.count()));
      }
      std::this_thread::sleep_for(kRetryInterval);
    }
  });
}

}  // namespace quorvel::ipc
