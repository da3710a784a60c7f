/*
 * Runs a private PulseAudio daemon in a temporary folder and drives it with the command-line
 * tools. The constructor makes run and home folders and writes a startup script; start launches
 * the daemon, polls its socket until it accepts, then starts an endless silence player. All tools
 * share one environment built from the folder; pactl is spawned directly so its output can be
 * read. Players and silence are dropped before the daemon, at destruction and on restart.
 */
#include "support/pulse/pulse_daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>


namespace quorvel::test {
namespace {

// Bounds the wait for the daemon to listen; waitForPlayers adds ten minutes to it.
constexpr auto kStartLimit = std::chrono::seconds(20);

// argv/envp arrays for posix_spawn, pointing into `strings`.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  // The pointers are valid only while `strings` lives unchanged; the trailing null ends the array.
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts `argv` with exactly `env`, stdout to `stdoutFd`, stderr to `logFile`.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, int stdoutFd,
            const std::string& logFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin is /dev/null and stderr is appended to the log file, created owner-only if new.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::vector<char*> args = pointers(argv);
  std::vector<char*> envp = pointers(env);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number instead of setting errno.
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

// True when a connection to the socket succeeds, that is, when something listens there.
bool accepts(const std::string& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte short, so sun_path stays terminated; the constructor already refused paths that would
  // not fit.
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

PulseDaemon::PulseDaemon() {
  const std::filesystem::path run = dir_ / "run";
  const std::filesystem::path home = dir_ / "home";
  for (const auto& folder : {run, home}) {
    if (::mkdir(folder.c_str(), 0700) != 0) throw std::runtime_error("cannot make " + folder.string());
  }
  const std::string socketPath = (run / "native").string();
  // The path and its terminating null must fit in sun_path.
  if (socketPath.size() >= sizeof(sockaddr_un{}.sun_path)) throw std::runtime_error("socket path too long");
  server_ = "unix:" + socketPath;
  {
    // Written in its own scope, so the file is flushed and closed before the daemon reads it.
    std::ofstream script(dir_ / "daemon.pa");
    script << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socketPath << "\n"
           << "load-module module-null-sink sink_name=feed rate=48000\n"
           << "load-module module-remap-source master=feed.monitor source_name=vmic channels=1 "
              "source_properties=\"device.description=VirtualMic device.bus=usb\"\n"
           << "load-module module-remap-source master=feed.monitor source_name=imic channels=1 "
              "source_properties=\"device.description=InternalMic device.form_factor=internal\"\n"
           << "set-default-source vmic\n"
           << "set-default-sink feed\n";
  }
  start();
}

void PulseDaemon::start() {
  // Recovered from server_ by dropping its "unix:" prefix.
  const std::string socketPath = server_.substr(std::string("unix:").size());
  // As root the daemon warns that it is not meant to run so; it works all the same.
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                               "--log-target=file:" + (dir_ / "daemon.log").string(), "-F",
                               (dir_ / "daemon.pa").string()},
      environment());
  // A daemon that exits ends the wait at once with its log; one that stays up but never listens is
  // given up at the deadline.
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (!accepts(socketPath)) {
    if (!daemon_->running()) {
      // Reset before throwing, so pid() then reports -1.
      daemon_.reset();
      throw std::runtime_error("pulseaudio ended at start:\n" + logTail());
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      daemon_.reset();
      throw std::runtime_error("pulseaudio did not listen in time:\n" + logTail());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // At a microphone's latency: a null sink run at a player's default latency renders in
  // blocks of seconds, and a new record stream would wait for the block under way.
  silence_ = tool({"pacat", "--playback", "--device=feed", "--format=float32le", "--rate=48000", "--channels=1",
                   "--latency-msec=10", "--raw", "/dev/zero"});
}

PulseDaemon::~PulseDaemon() {
  // The players and silence end before the daemon they play into.
  players_.clear();
  silence_.reset();
  daemon_.reset();
}

void PulseDaemon::kill() {
  // A second call, or one after a failed start, does nothing.
  if (!daemon_) return;
  ::kill(daemon_->pid(), SIGKILL);
  daemon_.reset();  // reaps it
}

void PulseDaemon::restart() {
  kill();
  // The old players were clients of the killed daemon; start makes new silence on the same socket
  // path.
  players_.clear();
  silence_.reset();
  start();
}

std::unique_ptr<ChildProcess> PulseDaemon::tool(std::vector<std::string> argv) const {
  return std::make_unique<ChildProcess>(std::move(argv), environment());
}

std::vector<std::string> PulseDaemon::environment() const {
  // No display and no session bus: the daemon must not reach the user's session.
  return {"HOME=" + (dir_ / "home").string(), "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
          "PULSE_SERVER=" + server_, "LC_ALL=C", "DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=",
          "XDG_CONFIG_HOME=" + (dir_ / "home").string()};
}

std::string PulseDaemon::logTail() const {
  std::ifstream log(dir_ / "daemon.log");
  std::stringstream text;
  text << log.rdbuf();
  const std::string all = text.str();
  // Only the last 4000 characters, so the exception text stays short but keeps the latest lines.
  return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
}

std::string PulseDaemon::pactl(const std::vector<std::string>& args) const {
  int fds[2];
  // O_CLOEXEC keeps the pipe out of the child except the end duplicated onto its stdout, which
  // does not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv = {"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string log = (dir_ / "tools.log").string();
  pid_t pid = -1;
  // If spawning throws, both ends are closed before the error goes on.
  try {
    std::vector<std::string> env = environment();
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    pid = spawn(argv, env, fds[1], log);
  } catch (...) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw;
  }
  ::close(fds[1]);
  std::string out;
  char chunk[4096];
  ssize_t n;
  // Reads until end of file, which comes once pactl closes its stdout; an interrupted read is
  // retried, any other error ends the loop.
  while ((n = ::read(fds[0], chunk, sizeof(chunk))) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) out.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by signal or a nonzero exit both fail; pactl's own error text is in tools.log.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string joined;
    for (const std::string& a : args) joined += " " + a;
    throw std::runtime_error("pactl" + joined + " failed");
  }
  return out;
}

int PulseDaemon::loadModule(const std::string& name, const std::string& arguments) const {
  // load-module prints the new index, such as "27\n"; stoi stops at the newline and throws when no
  // number leads.
  return std::stoi(pactl({"load-module", name, arguments}));
}

void PulseDaemon::unloadModule(int index) const { (void)pactl({"unload-module", std::to_string(index)}); }

int PulseDaemon::moduleOfSource(const std::string& source) const {
  // "pactl list sources short": index, name, driver, spec, state; the owner module is in the
  // long form: look for "Name: <source>" then its "Owner Module: <n>".
  std::istringstream lines(pactl({"list", "sources"}));
  std::string line;
  bool inSource = false;
  while (std::getline(lines, line)) {
    const std::size_t start = line.find_first_not_of(" \t");
    const std::string trimmed = start == std::string::npos ? "" : line.substr(start);
    // Each "Name: " line opens a block and sets inSource only for the wanted source, so the owner
    // is read from that block alone.
    if (trimmed.rfind("Name: ", 0) == 0) inSource = trimmed.substr(6) == source;
    // 14 is the length of "Owner Module: ": "Owner Module: 5" gives 5.
    if (inSource && trimmed.rfind("Owner Module: ", 0) == 0) return std::stoi(trimmed.substr(14));
  }
  throw std::runtime_error("no source " + source);
}

void PulseDaemon::playRawFloat(const std::filesystem::path& file) {
  players_.push_back(tool({"pacat", "--playback", "--device=feed", "--format=float32le", "--rate=48000",
                           "--channels=1", "--raw", file.string()}));
}

void PulseDaemon::playFile(const std::filesystem::path& file) {
  players_.push_back(tool({"paplay", "--device=feed", file.string()}));
}

void PulseDaemon::waitForPlayers() {
  // Waiting for the players to end, not timing them: the limit only bounds a stuck one.
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit + std::chrono::minutes(10);
  // One deadline covers every player; it is not reset between them.
  for (const auto& player : players_) {
    while (player->running()) {
      if (std::chrono::steady_clock::now() >= deadline) throw std::runtime_error("a player did not end");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  players_.clear();
}

std::filesystem::path PulseDaemon::writeRawFloat(const std::string& name, const std::vector<float>& samples) const {
  const std::filesystem::path path = dir_ / name;
  std::ofstream out(path, std::ios::binary);
  // The samples' bytes go out as they lie in memory, with no header, as --raw reads them.
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
  // Checked after writing, so a failed open or a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path;
}

}  // namespace quorvel::test
