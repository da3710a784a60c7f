// The real engine program, started by the real client's launcher from a signed test host
// bundle, driven by engine_probe processes. Each test has its own runtime folder, so its own
// engine; every engine must end cleanly (exit status 0, which under the sanitizers also means
// no leak) once its probes are gone.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <linux/capability.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/codesign/bundle_signer.h"
#include "platform/ipc/socket_address.h"
#include "platform/ipc/wire_format.h"
#include "platform/codesign/signing_identity.h"
#include "support/signing_fixtures.h"
#include "support/temp_dir.h"

extern char** environ;

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSentence = "Встреча перенесена на пятницу, 23 октября, в половине одиннадцатого утра.";
constexpr const char* kTestHostID = "local.brenik.quorvel.testhost";
constexpr std::int64_t kCapSamples = 28'816'000;

const fs::path kSelfTestWav = fs::path(QUORVEL_MODEL_SETS_DIR) / "audio" / "self_test.wav";

std::int64_t samplesIn(const fs::path& wav) { return (static_cast<std::int64_t>(fs::file_size(wav)) - 44) / 2; }

// One engine_probe process: a line in, a line out. Its log (and that of the engine it starts)
// goes to `errors` when given, to the test's stderr otherwise. `wrapper` is a command that runs
// it (none: it runs by itself).
class Probe {
 public:
  Probe(const fs::path& executable, const std::vector<std::string>& environment, const fs::path& errors = {},
        const std::vector<std::string>& wrapper = {}) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (!errors.empty()) posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char*> argv;
    for (const std::string& w : wrapper) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(const_cast<char*>(executable.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    toProbe_ = in[1];
    fromProbe_ = fdopen(out[0], "r");
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  ~Probe() { end(); }

  std::string ask(const std::string& command) {
    const std::string line = command + "\n";
    if (pid_ < 0 || write(toProbe_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "(no probe)";
    char* answer = nullptr;
    std::size_t size = 0;
    const ssize_t n = getline(&answer, &size, fromProbe_);
    std::string result = n > 0 ? std::string(answer, static_cast<std::size_t>(n) - (answer[n - 1] == '\n')) : "(eof)";
    free(answer);
    return result;
  }

  pid_t pid() const { return pid_; }

  // Ends the probe the hard way: its connection dies with it.
  void kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    end();
  }

  // Closes its input and waits for it.
  void end() {
    if (toProbe_ >= 0) close(toProbe_);
    toProbe_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
    if (fromProbe_ != nullptr) fclose(fromProbe_);
    fromProbe_ = nullptr;
  }

 private:
  pid_t pid_ = -1;
  int toProbe_ = -1;
  FILE* fromProbe_ = nullptr;
};

// A test host bundle: the probe as its main executable and, unless `withEngine` is false, a
// copy of the built engine, which `changeEngine` may alter before the bundle is signed.
struct HostSpec {
  std::string name;
  std::string identifier = kTestHostID;
  const codesign::SigningIdentity* identity = nullptr;  // none: unsigned
  bool withEngine = true;
  std::function<void(const fs::path& engineResources)> changeEngine = {};
  std::function<void(const fs::path& host)> afterSigning = {};
};

class EngineProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Engines whose probe has gone are handed to this process, which checks how they ended.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    hosts_ = new TempDir;
    auto dev = codesign::SigningIdentity::load(QUORVEL_SIGNING_CERT, QUORVEL_SIGNING_KEY, std::nullopt);
    ASSERT_TRUE(dev.isOk()) << dev.status().toString();
    development_ = new codesign::SigningIdentity(std::move(dev).value());
  }
  static void TearDownTestSuite() {
    delete development_;
    delete hosts_;
  }

  static fs::path host(const HostSpec& spec) {
    const fs::path bundle = *hosts_ / (spec.name + ".app");
    if (fs::exists(bundle)) return bundle;
    makeBundle(bundle, spec.identifier, QUORVEL_ENGINE_PROBE);
    if (spec.withEngine) {
      const fs::path engine = bundle / "Contents" / "XPCServices" / "QuorvelEngine.xpc";
      fs::create_directories(engine.parent_path());
      fs::copy(QUORVEL_ENGINE_BUNDLE_DIR, engine, fs::copy_options::recursive);
      if (spec.changeEngine) spec.changeEngine(engine / "Contents" / "Resources");
    }
    if (spec.identity != nullptr) {
      const Status signedHost = codesign::signBundle(bundle, spec.identity);
      EXPECT_TRUE(signedHost.isOk()) << signedHost.toString();
    }
    if (spec.afterSigning) spec.afterSigning(bundle);
    return bundle;
  }
  static fs::path genuine() { return host({.name = "Genuine", .identity = development_}); }
  // A host in which the launcher finds, under the engine's identifier, `impostor` (made by the
  // function into XPCServices/Impostor.xpc) rather than the host's own engine bundle, which keeps
  // its place under another identifier.
  static HostSpec impostorHost(std::string name, std::function<void(const fs::path& impostor)> makeImpostor) {
    return {.name = std::move(name), .identity = development_,
            .afterSigning = [makeImpostor = std::move(makeImpostor)](const fs::path& host) {
              const fs::path services = host / "Contents" / "XPCServices";
              const fs::path info = services / "QuorvelEngine.xpc" / "Contents" / "Info.json";
              std::stringstream text;
              text << std::ifstream(info).rdbuf();
              std::string json = text.str();
              const std::string identifier = "\"local.brenik.quorvel.engine\"";
              json.replace(json.find(identifier), identifier.size(), "\"local.brenik.quorvel.retired\"");
              std::ofstream(info, std::ios::trunc) << json;
              makeImpostor(services / "Impostor.xpc");
            }};
  }
  static void useModelSet(const fs::path& resources, const std::string& set) {
    fs::remove_all(resources / "models");
    fs::copy(fs::path(QUORVEL_MODEL_SETS_DIR) / set, resources / "models", fs::copy_options::recursive);
  }

  void SetUp() override {
    fs::create_directories(temp_ / "run");
    fs::permissions(temp_ / "run", fs::perms::owner_all);
    fs::create_directories(temp_ / "home");
  }

  void TearDown() override {
    probes_.clear();
    // Every engine (and its admission helper) has been handed to us by now or soon will be.
    for (;;) {
      siginfo_t info{};
      if (waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) != 0) break;
      std::string name;
      std::ifstream(fmt::format("/proc/{}/comm", info.si_pid)) >> name;
      int status = 0;
      waitpid(info.si_pid, &status, 0);
      if (name == "QuorvelEngine") {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "engine " << info.si_pid << " ended with status " << status;
      }
    }
  }

  std::vector<std::string> probeEnvironment() const {
    std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + (temp_ / "run").string(),
                                         "HOME=" + (temp_ / "home").string(), "PATH=/usr/bin:/bin"};
    for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(pass)) environment.push_back(std::string(pass) + "=" + value);
    }
    return environment;
  }

  // `unprivileged`: as a user's app runs, with no capability even when the test runs as root
  // (the probe and the engine it starts).
  Probe& launch(const fs::path& bundle, const std::vector<std::string>& moreEnvironment = {},
               const fs::path& errors = {}, bool unprivileged = false) {
    std::vector<std::string> environment = probeEnvironment();
    environment.insert(environment.end(), moreEnvironment.begin(), moreEnvironment.end());
    std::vector<std::string> wrapper;
    if (unprivileged && geteuid() == 0) wrapper = {"/usr/bin/setpriv", "--inh-caps=-all", "--bounding-set=-all", "--"};
    probes_.push_back(
        std::make_unique<Probe>(bundle / "Contents" / "MacOS" / "engine_probe", environment, errors, wrapper));
    return *probes_.back();
  }

  // The engine that `probe` started: its child named `command` (as /proc/<pid>/comm has it); -1
  // when there is none.
  static pid_t engineOf(const Probe& probe, const std::string& command = "QuorvelEngine") {
    const std::vector<pid_t> engines = enginesOf(probe, command);
    return engines.empty() ? -1 : engines.front();
  }
  // Every such child that runs.
  static std::vector<pid_t> enginesOf(const Probe& probe, const std::string& command = "QuorvelEngine") {
    std::vector<pid_t> engines;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      // pid (comm) state ppid ...
      const std::size_t close = line.rfind(')');
      if (close == std::string::npos || line.find("(" + command + ")") == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state = 0;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent == probe.pid() && state != 'Z') engines.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return engines;
  }

  // The engine's socket in the test's runtime folder.
  fs::path engineSocket() const {
    for (const auto& entry : fs::directory_iterator(temp_ / "run" / "quorvel")) {
      if (entry.is_socket()) return entry.path();
    }
    return {};
  }

  static TempDir* hosts_;
  static codesign::SigningIdentity* development_;
  TempDir temp_;
  std::vector<std::unique_ptr<Probe>> probes_;
};

TempDir* EngineProcessTest::hosts_ = nullptr;
codesign::SigningIdentity* EngineProcessTest::development_ = nullptr;

const std::string kRefused = "connection Engine connection failed: ";
const std::string kEngineRefused =
    "The connection to service named local.brenik.quorvel.engine was invalidated: its peer does not satisfy the code "
    "signing requirement.";

TEST_F(EngineProcessTest, WarmsUpAndTranscribesOneShotAndStreamed) {
  Probe& app = launch(genuine());
  EXPECT_TRUE(app.ask("warmup").starts_with("info Tone RNN-T (test)|true|cpu|8|synthetic|energy-stub|"));
  EXPECT_EQ(app.ask("transcribe " + kSelfTestWav.string()), std::string("result 1 ") + kSentence);
  EXPECT_EQ(app.ask("begin dictation"), "ok");
  EXPECT_EQ(app.ask("stream dictation " + kSelfTestWav.string() + " 8000"), "sent");
  EXPECT_EQ(app.ask(fmt::format("finish dictation {}", samplesIn(kSelfTestWav))), std::string("result 1 ") + kSentence);
  EXPECT_EQ(app.ask("finish dictation 0"), "error 7 No such dictation stream.");
}

// Landlock binds only the threads that exist when it is applied, so the engine restricts itself
// before any thread of its own runs.
TEST_F(EngineProcessTest, TheEngineTheAppStartsIsSandboxed) {
  const fs::path log = temp_ / "app.log";
  Probe& app = launch(genuine(), {"QUORVEL_LOG_TO_STDERR=1"}, log);
  ASSERT_TRUE(app.ask("warmup").starts_with("info "));
  std::string sandbox;
  std::ifstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("QuorvelEngine ") && line.find(" sandbox: ") != std::string::npos) sandbox = line;
  }
  ASSERT_FALSE(sandbox.empty()) << "the engine logs its sandbox";
  EXPECT_TRUE(sandbox.ends_with(", no network (seccomp)")) << sandbox;
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) GTEST_SKIP() << "this kernel offers no Landlock, so the engine's files cannot be restricted: " << sandbox;
  EXPECT_NE(sandbox.find(fmt::format(" sandbox: files read-only (Landlock ABI {}), ", abi)), std::string::npos) << sandbox;
}

// What another process of the user, without privilege, achieves against `target`: 0 when it can
// neither trace it nor read its maps. A tracer that attached lets go as it exits.
int traceFromAnotherProcess(pid_t target) {
  const pid_t tracer = fork();
  if (tracer < 0) return -1;
  if (tracer == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> none{};
    if (syscall(SYS_capset, &header, none.data()) != 0) _exit(2);
    if (ptrace(PTRACE_SEIZE, target, nullptr, nullptr) == 0) _exit(1);
    const bool denied = errno == EPERM;
    char maps[64];
    std::snprintf(maps, sizeof maps, "/proc/%d/maps", target);
    const bool unreadable = open(maps, O_RDONLY | O_CLOEXEC) < 0 && errno == EACCES;
    _exit(denied && unreadable ? 0 : 3);
  }
  int status = 0;
  if (waitpid(tracer, &status, 0) != tracer || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Non-dumpable, the engine can be neither traced nor read by another process of its user, while
// the app that started it, unprivileged too, still checks it at every connection: through what
// its launcher kept of the engine before the engine shut itself. The app is as closed, and the
// engine still checks it, through what the app handed it.
TEST_F(EngineProcessTest, NoOtherProcessCanTraceTheEngineYetItsAppChecksIt) {
  Probe& app = launch(genuine(), {}, {}, /*unprivileged=*/true);
  ASSERT_TRUE(app.ask("warmup").starts_with("info ")) << "the app checked and admitted its engine";
  EXPECT_EQ(app.ask("transcribe " + kSelfTestWav.string()), std::string("result 1 ") + kSentence);
  const pid_t engine = engineOf(app);
  ASSERT_GT(engine, 0);

  // The app too, which holds the audio, from its start.
  for (const pid_t target : {engine, app.pid()}) {
    EXPECT_EQ(traceFromAnotherProcess(target), 0)
        << target << ": 1: it attached, 2: it kept its privileges, 3: its maps were readable";
  }
  EXPECT_EQ(app.ask("transcribe " + kSelfTestWav.string()), std::string("result 1 ") + kSentence) << "untraced";
}

// Whether `pid` has exec'd the engine: its command name, which any process may read even once
// the engine is non-dumpable. Only system calls, for a forked child of a threaded test.
bool runsEngine(pid_t pid) {
  char path[64];
  char name[32];
  std::snprintf(path, sizeof path, "/proc/%d/comm", pid);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = read(fd, name, sizeof name - 1);
  close(fd);
  return n > 0 && std::string_view(name, static_cast<std::size_t>(n)) == "QuorvelEngine\n";
}

// The thread of `probe` that starts its services (their parent thread); -1 when none.
pid_t launcherThreadOf(pid_t probe) {
  for (const auto& entry : fs::directory_iterator(fmt::format("/proc/{}/task", probe))) {
    std::string name;
    std::ifstream(entry.path() / "comm") >> name;
    if (name == "quorvel.launch") return static_cast<pid_t>(std::stoi(entry.path().filename().string()));
  }
  return -1;
}

// What the racer below did to one child of the app.
struct RaceRecord {
  char what;  // 's' seen, 'b' tried before its exec, 'e' tried while it ran the engine,
              // 'T' traced it, 'M' opened the engine's memory
  pid_t pid;
};

// From the first moment of each start, a process of the user's without privilege watches the
// thread that starts the app's services and tries over and over to trace each child it forks
// (and to open the engine's memory): it sees and tries every engine that serves the app, before
// and after its exec, and never traces one.
TEST_F(EngineProcessTest, NoProcessCanTraceTheEngineFromItsFirstMoment) {
  constexpr int kStarts = 10;
  Probe& app = launch(genuine(), {}, {}, /*unprivileged=*/true);
  ASSERT_TRUE(app.ask("warmup").starts_with("info "));
  const pid_t launcher = launcherThreadOf(app.pid());
  ASSERT_GT(launcher, 0);
  char childrenPath[96];
  std::snprintf(childrenPath, sizeof childrenPath, "/proc/%d/task/%d/children", app.pid(), launcher);
  int reports[2], stop[2], ready[2];
  ASSERT_EQ(pipe2(reports, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(stop, O_CLOEXEC | O_NONBLOCK), 0);
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  const pid_t racer = fork();
  ASSERT_GE(racer, 0);
  if (racer == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> none{};
    if (syscall(SYS_capset, &header, none.data()) != 0) _exit(2);
    // Only the test's ends tell it to stop and read its reports.
    close(stop[1]);
    close(reports[0]);
    close(ready[0]);
    constexpr int kMaxChildren = 64;
    std::array<pid_t, kMaxChildren> known{};
    std::array<unsigned, kMaxChildren> told{};  // bits: 1 's', 2 'b', 4 'e', 8 'T', 16 'M'
    int count = 0;
    const auto tell = [&](int slot, char what, unsigned bit) {
      if ((told[slot] & bit) != 0) return;
      told[slot] |= bit;
      const RaceRecord record{what, known[slot]};
      if (write(reports[1], &record, sizeof record) != sizeof record) _exit(3);
    };
    char byte;
    while (read(stop[0], &byte, 1) < 0) {
      char list[1024];
      const int fd = open(childrenPath, O_RDONLY | O_CLOEXEC);
      if (fd < 0) _exit(4);
      const ssize_t n = read(fd, list, sizeof list - 1);
      close(fd);
      if (n < 0) _exit(4);
      list[n] = '\0';
      for (char* at = list; *at != '\0';) {
        char* end = nullptr;
        const long child = std::strtol(at, &end, 10);
        if (end == at) break;
        at = end;
        int slot = 0;
        while (slot < count && known[slot] != child) ++slot;
        if (slot == count) {
          if (count == kMaxChildren) _exit(5);
          known[count++] = static_cast<pid_t>(child);
        }
        tell(slot, 's', 1);
        const bool engine = runsEngine(known[slot]);
        tell(slot, engine ? 'e' : 'b', engine ? 4 : 2);
        if (ptrace(PTRACE_SEIZE, known[slot], nullptr, nullptr) == 0) tell(slot, 'T', 8);
        // Memory opened before the exec is the old image's: only one opened after counts.
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/mem", known[slot]);
        if (engine) {
          if (const int mem = open(path, O_RDONLY | O_CLOEXEC); mem >= 0) {
            tell(slot, 'M', 16);
            close(mem);
          }
        }
      }
      if (ready[1] >= 0) {
        close(ready[1]);
        ready[1] = -1;
      }
    }
    _exit(0);
  }
  close(reports[1]);
  close(stop[0]);
  close(ready[1]);
  // The racer is watching once it has gone over the app's children a first time.
  char none;
  ASSERT_EQ(read(ready[0], &none, 1), 0);
  close(ready[0]);
  // Ends the racer whatever happens below, so that the test's end does not wait on it.
  const std::shared_ptr<void> stopRacer(nullptr, [&](void*) {
    if (stop[1] >= 0) close(stop[1]);
    stop[1] = -1;
  });
  const std::string fine = std::string("result 1 ") + kSentence;
  // A child that the racer traced before its exec is killed by the launcher: that start fails.
  const std::string untraceable = "connection Engine connection failed: The connection to service named "
                                  "local.brenik.quorvel.engine was invalidated.";
  std::vector<pid_t> served;
  int failed = 0;
  for (int i = 0; i < kStarts; ++i) {
    if (const pid_t engine = engineOf(app); engine > 0) {
      ASSERT_EQ(kill(engine, SIGKILL), 0);
    }
    const std::string answer = app.ask("transcribe " + kSelfTestWav.string());
    if (answer == fine) {
      served.push_back(engineOf(app));
    } else {
      EXPECT_EQ(answer, untraceable) << "start " << i;
      ++failed;
    }
  }
  close(stop[1]);
  stop[1] = -1;
  std::vector<RaceRecord> records;
  for (RaceRecord record{}; read(reports[0], &record, sizeof record) == sizeof record;) records.push_back(record);
  close(reports[0]);
  int status = 0;
  ASSERT_EQ(waitpid(racer, &status, 0), racer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const auto did = [&](char what, pid_t pid) {
    return std::any_of(records.begin(), records.end(), [&](const RaceRecord& r) { return r.what == what && r.pid == pid; });
  };
  int triedBeforeExec = 0;
  for (const pid_t engine : served) {
    EXPECT_TRUE(did('e', engine)) << "the racer tried engine " << engine;
    triedBeforeExec += did('b', engine);
  }
  int memoryOpened = 0;
  for (const RaceRecord& r : records) {
    EXPECT_NE(r.what, 'T') << "the racer traced child " << r.pid;
    memoryOpened += r.what == 'M';
  }
  // Between the exec and the launcher's sealing (under a millisecond) a process of the user's can
  // still open the engine's memory: Linux makes every exec of a readable file dumpable at first.
  std::printf("racer: %zu starts served, %d failed; tried %d of the served engines before their exec too; "
              "opened the memory of %d in the moment after their exec\n",
              served.size(), failed, triedBeforeExec, memoryOpened);
}

// A process of the user's swaps the engine bundle's runtime library for another file that works
// as well, starts the genuine engine, waits until it listens and puts the genuine file back: the
// disk is as signed again, but the engine runs the other file. The app talks to no engine it
// did not start: it says so and starts its own, which serves it; the other keeps running.
TEST_F(EngineProcessTest, AnEngineTheAppDidNotStartIsRefusedAndItsOwnServes) {
  const fs::path bundle = host({.name = "Swapped", .identity = development_});
  const fs::path engineBundle = fs::canonical(bundle) / "Contents/XPCServices/QuorvelEngine.xpc/Contents";
  const fs::path library = engineBundle / "Frameworks/libonnxruntime.so.1";
  const fs::path genuineLibrary = library.string() + ".genuine";
  fs::rename(library, genuineLibrary);
  fs::copy_file(genuineLibrary, library);
  std::ofstream(library, std::ios::app) << "shim";

  std::vector<std::string> environment = probeEnvironment();
  environment.push_back("QUORVEL_LOG_TO_STDERR=1");
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::string program = (engineBundle / "MacOS/QuorvelEngine").string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  int log[2];
  ASSERT_EQ(pipe2(log, O_CLOEXEC), 0);
  const pid_t engine = fork();
  ASSERT_GE(engine, 0);
  if (engine == 0) {
    if (dup2(log[1], STDERR_FILENO) != STDERR_FILENO) _exit(101);
    execve(argv[0], argv, envp.data());
    _exit(102);
  }
  close(log[1]);
  // It listens before it logs its sandbox.
  FILE* lines = fdopen(log[0], "r");
  char* line = nullptr;
  std::size_t size = 0;
  bool listening = false;
  while (!listening && getline(&line, &size, lines) > 0) listening = std::string(line).find(" sandbox: ") != std::string::npos;
  free(line);
  ASSERT_TRUE(listening) << "the engine ended before it listened";
  fs::rename(genuineLibrary, library);

  Probe& app = launch(bundle);
  EXPECT_TRUE(app.ask("warmup").starts_with("info ")) << "served by an engine of its own";
  const pid_t own = engineOf(app);
  EXPECT_GT(own, 0) << "the app started its own engine";
  EXPECT_NE(own, engine);
  EXPECT_EQ(app.ask("ipc-errors"), fmt::format("errors local.brenik.quorvel.engine is served by pid {}, which this "
                                               "process did not start: refused, starting its own",
                                               engine));
  EXPECT_EQ(app.ask("transcribe " + kSelfTestWav.string()), std::string("result 1 ") + kSentence);
  EXPECT_EQ(kill(engine, 0), 0) << "the other engine was left alone";
  app.end();
  ASSERT_EQ(kill(engine, SIGKILL), 0);
  ASSERT_EQ(waitpid(engine, nullptr, 0), engine);
  fclose(lines);
}

struct AdmissionCase {
  std::string name;
  std::function<HostSpec()> client;
};

TEST_F(EngineProcessTest, AdmitsOnlyTheGenuineAppAndKeepsServingIt) {
  static const TestCertificate stranger = TestCertificate::selfSigned(CertificateSpec("Someone else"));
  static codesign::SigningIdentity* strangerIdentity = nullptr;
  if (strangerIdentity == nullptr) {
    strangerIdentity = new codesign::SigningIdentity(stranger.identity(*hosts_ / "stranger"));
  }
  const std::vector<AdmissionCase> cases = {
      {"unsigned", [] { return HostSpec{.name = "Unsigned", .withEngine = false}; }},
      {"another identifier",
       [] { return HostSpec{.name = "OtherApp", .identifier = "local.other.app", .identity = development_, .withEngine = false}; }},
      {"another certificate",
       [] { return HostSpec{.name = "OtherSigner", .identity = strangerIdentity, .withEngine = false}; }},
      {"a changed executable",
       [] {
         return HostSpec{.name = "Tampered", .identity = development_, .withEngine = false,
                         .afterSigning = [](const fs::path& host) {
                           std::ofstream(host / "Contents" / "MacOS" / "engine_probe", std::ios::app) << '\0';
                         }};
       }},
  };
  Probe& app = launch(genuine());
  ASSERT_TRUE(app.ask("warmup").starts_with("info ")) << "the genuine app starts the engine";
  // Each client goes straight to the engine's socket, whatever its own identifier would name, past
  // the launcher's own check of what serves it, and trusts what answers; its /proc is open, so
  // that the engine judges what it runs.
  const std::vector<std::string> direct = {"QUORVEL_PROBE_DIRECT=local.brenik.quorvel.engine",
                                           "QUORVEL_ALLOW_CORE_DUMPS=1"};
  {
    SCOPED_TRACE("the genuine app, so connected, is served: the refusals below are the engine's");
    Probe& other = launch(genuine(), direct);
    EXPECT_TRUE(other.ask("warmup").starts_with("info "));
    other.end();
  }
  for (const AdmissionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Probe& other = launch(host(c.client()), direct);
    EXPECT_TRUE(other.ask("warmup").starts_with(kRefused));
    EXPECT_TRUE(other.ask("begin theirs").starts_with(kRefused));
    other.end();
    EXPECT_EQ(app.ask("progress theirs"), "error 7 No such dictation stream.");
    EXPECT_EQ(app.ask("transcribe " + kSelfTestWav.string()), std::string("result 1 ") + kSentence);
  }
  EXPECT_EQ(enginesOf(app).size(), 1u) << "one engine served and refused them all";
}

TEST_F(EngineProcessTest, CancelledAndEvictedStreamsAreGone) {
  Probe& app = launch(genuine());
  EXPECT_EQ(app.ask("begin s"), "ok");
  EXPECT_EQ(app.ask("stream s " + kSelfTestWav.string() + " 8000"), "sent");
  EXPECT_EQ(app.ask("cancel s"), "sent");
  EXPECT_EQ(app.ask("progress s"), "error 7 No such dictation stream.");
  EXPECT_EQ(app.ask(fmt::format("finish s {}", samplesIn(kSelfTestWav))), "error 7 No such dictation stream.");
  for (const char* id : {"a", "b", "c", "d"}) EXPECT_EQ(app.ask(std::string("begin ") + id), "ok");
  EXPECT_EQ(app.ask("progress a"), "error 7 No such dictation stream.");
  for (const char* id : {"b", "c", "d"}) EXPECT_EQ(app.ask(std::string("progress ") + id), "text ");
}

// Both connections are the app's, so its launcher gives both the one engine it started.
TEST_F(EngineProcessTest, AClosedConnectionTakesOnlyItsOwnStreams) {
  Probe& app = launch(genuine());
  EXPECT_EQ(app.ask("begin mine"), "ok");
  EXPECT_EQ(app.ask("as other begin theirs"), "ok");
  EXPECT_EQ(app.ask("as other append theirs 0 " + kSelfTestWav.string() + " 0 16000"), "sent");
  EXPECT_EQ(app.ask("as other progress theirs"), "text ");
  ASSERT_EQ(enginesOf(app).size(), 1u) << "both connections reach one engine";
  EXPECT_EQ(app.ask("drop other"), "dropped");
  EXPECT_EQ(app.ask("await-gone theirs"), "error 7 No such dictation stream.");
  EXPECT_EQ(app.ask("progress mine"), "text ");
  EXPECT_EQ(app.ask("stream mine " + kSelfTestWav.string() + " 8000"), "sent");
  EXPECT_EQ(app.ask(fmt::format("finish mine {}", samplesIn(kSelfTestWav))), std::string("result 1 ") + kSentence);
}

// The launcher's side of this, 200 times over, is in the IPC layer's tests; here the app's client
// with the real engine, whose every start loads and checks its models.
TEST_F(EngineProcessTest, EveryKilledEngineIsStartedAgainByTheNextCall) {
  Probe& app = launch(genuine());
  const std::string fine = std::string("result 1 ") + kSentence;
  ASSERT_EQ(app.ask("transcribe " + kSelfTestWav.string()), fine);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const pid_t engine = engineOf(app);
    ASSERT_GT(engine, 0);
    // Not waited for: the call may meet the engine while it dies, its socket still listening.
    ASSERT_EQ(kill(engine, SIGKILL), 0);
    ASSERT_EQ(app.ask("transcribe " + kSelfTestWav.string()), fine);
  }
}

// A process outside any bundle connects and writes a hello and a call, hands the socket to a
// child, then execs the genuine app, all while the engine is stopped: the admission that
// follows sees the genuine executable under the same pid, yet nothing the process wrote before
// is served, and the child reads no reply.
TEST_F(EngineProcessTest, AProcessThatExecsTheAppAfterConnectingIsRefused) {
  Probe& app = launch(genuine());
  ASSERT_TRUE(app.ask("warmup").starts_with("info "));
  const pid_t engine = engineOf(app);
  ASSERT_GT(engine, 0);
  const fs::path socketPath = engineSocket();
  ASSERT_FALSE(socketPath.empty());

  // Everything the processes below need is made first: after fork they only make system calls.
  std::vector<std::byte> early;
  for (const ipc::OutgoingFrame& frame :
       {ipc::encodeHello(ipc::Hello{"QuorvelEngineProtocol", ipc::kWireVersion, {}}),
        ipc::encodeCall(1, ipc::CallMessage{0, true, {}})}) {
    for (auto segment : frame.segments()) early.insert(early.end(), segment.begin(), segment.end());
  }
  const sockaddr_un address = ipc::socketAddress(socketPath.string());
  const fs::path executable = genuine() / "Contents" / "MacOS" / "engine_probe";
  const std::vector<std::string> environment = probeEnvironment();
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(executable.c_str()), nullptr};
  int execDone[2], seen[2], toApp[2], fromApp[2];
  ASSERT_EQ(pipe2(execDone, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(seen, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(toApp, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(fromApp, O_CLOEXEC), 0);

  ASSERT_EQ(kill(engine, SIGSTOP), 0);
  const pid_t attacker = fork();
  ASSERT_GE(attacker, 0);
  if (attacker == 0) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);  // kept across the exec
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) _exit(101);
    if (send(fd, early.data(), early.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(early.size())) _exit(102);
    if (fork() == 0) {
      // The child keeps the socket and passes on whatever the engine sends it.
      close(execDone[1]);
      close(fromApp[1]);
      std::array<char, 65536> buffer{};
      for (;;) {
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        if (write(seen[1], buffer.data(), static_cast<std::size_t>(n)) != n) break;
      }
      _exit(0);
    }
    if (dup2(toApp[0], 0) < 0 || dup2(fromApp[1], 1) < 0) _exit(103);
    execve(argv[0], argv, envp.data());
    _exit(104);
  }
  close(execDone[1]);
  close(seen[1]);
  close(toApp[0]);
  close(fromApp[1]);
  // The exec closed the write end: only now may the engine look at the process.
  char none;
  ASSERT_EQ(read(execDone[0], &none, 1), 0);
  ASSERT_EQ(kill(engine, SIGCONT), 0);

  std::vector<std::byte> received;
  std::array<std::byte, 4096> chunk{};
  for (ssize_t n; (n = read(seen[0], chunk.data(), chunk.size())) > 0;) received.insert(received.end(), chunk.begin(), chunk.begin() + n);
  // At most the engine's hello, with its challenge; no reply.
  if (!received.empty()) {
    ASSERT_GE(received.size(), ipc::kFrameLengthBytes + 1);
    EXPECT_EQ(received[ipc::kFrameLengthBytes], std::byte{1}) << "a hello";
    const std::size_t length = static_cast<std::size_t>(received[0]) | static_cast<std::size_t>(received[1]) << 8;
    EXPECT_EQ(received.size(), ipc::kFrameLengthBytes + length) << "nothing after the hello";
  }

  // The exec'd app, asked as itself, is served like the genuine app always is.
  const std::string warmup = "warmup\n";
  ASSERT_EQ(write(toApp[1], warmup.data(), warmup.size()), static_cast<ssize_t>(warmup.size()));
  FILE* answers = fdopen(fromApp[0], "r");
  char* line = nullptr;
  std::size_t size = 0;
  ASSERT_GT(getline(&line, &size, answers), 0);
  EXPECT_TRUE(std::string(line).starts_with("info ")) << line;
  free(line);
  close(toApp[1]);
  fclose(answers);
  close(execDone[0]);
  close(seen[0]);
  ASSERT_EQ(waitpid(attacker, nullptr, 0), attacker);
  EXPECT_EQ(app.ask("transcribe " + kSelfTestWav.string()), std::string("result 1 ") + kSentence);
}

// A process of the user's listens on the engine's socket before the app starts the engine, forks
// a child that keeps the socket, accepts and answers as the engine would, then execs the
// bundle's own engine, held at its exec: the pid that listened runs the genuine engine, yet the app did not start
// it, so the app takes the socket's name for an engine of its own, and the child reads nothing
// the app sends.
TEST_F(EngineProcessTest, AChildOfTheListenerAnsweringForTheEngineIsRefused) {
  const fs::path bundle = genuine();
  const fs::path engine = fs::canonical(bundle) / "Contents/XPCServices/QuorvelEngine.xpc/Contents/MacOS/QuorvelEngine";
  fs::create_directories(temp_ / "run" / "quorvel");
  fs::permissions(temp_ / "run" / "quorvel", fs::perms::owner_all);
  // Everything the processes below need is made first: after fork they only make system calls.
  const sockaddr_un address = ipc::socketAddress((temp_ / "run" / "quorvel" / "local.brenik.quorvel.engine").string());
  const ipc::OutgoingFrame helloFrame = ipc::encodeHello(ipc::Hello{"QuorvelEngineProtocol", ipc::kWireVersion, {}});
  std::vector<std::byte> hello;
  for (auto segment : helloFrame.segments()) hello.insert(hello.end(), segment.begin(), segment.end());
  std::vector<std::string> environment = probeEnvironment();
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(engine.c_str()), nullptr};
  int heard[2];
  int execDone[2];
  ASSERT_EQ(pipe2(heard, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(execDone, O_CLOEXEC), 0);

  const pid_t impostor = fork();
  ASSERT_GE(impostor, 0);
  if (impostor == 0) {
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);  // kept across the exec
    if (listening < 0 || bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listening, 4) != 0) {
      _exit(101);
    }
    if (fork() == 0) {
      // The child: its pid first, then whatever the app sends it.
      close(execDone[1]);
      const pid_t self = getpid();
      if (write(heard[1], &self, sizeof self) != sizeof self) _exit(1);
      const int fd = accept(listening, nullptr, nullptr);
      if (fd < 0 || send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) _exit(2);
      std::array<char, 65536> buffer{};
      for (ssize_t n; (n = recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
        if (write(heard[1], buffer.data(), static_cast<std::size_t>(n)) != n) _exit(3);
      }
      _exit(0);
    }
    // Held at its exec by this test, so it never gets as far as its own socket.
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(102);
    execve(argv[0], argv, envp.data());
    _exit(103);
  }
  close(heard[1]);
  close(execDone[1]);
  char ignored;
  ASSERT_EQ(read(execDone[0], &ignored, 1), 0) << "the impostor became the engine";
  close(execDone[0]);
  int status = 0;
  pid_t child = 0;
  ASSERT_EQ(read(heard[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));

  Probe& app = launch(bundle);
  EXPECT_TRUE(app.ask("warmup").starts_with("info "));
  EXPECT_EQ(app.ask("ipc-errors"), fmt::format("errors local.brenik.quorvel.engine is served by pid {}, which this "
                                               "process did not start: refused, starting its own",
                                               impostor));
  EXPECT_GT(engineOf(app), 0);
  app.end();
  std::array<char, 4096> buffer{};
  std::size_t total = 0;
  for (ssize_t n; (n = read(heard[0], buffer.data(), buffer.size())) > 0;) total += static_cast<std::size_t>(n);
  close(heard[0]);
  EXPECT_EQ(total, 0u) << "the child read what the app sent";
  ASSERT_EQ(kill(impostor, SIGKILL), 0);
  ASSERT_EQ(waitpid(impostor, &status, 0), impostor);
}

// The address space `pid` holds now, from /proc/<pid>/status; 0 when unknown.
rlim_t addressSpaceOf(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(status, line);) {
    unsigned long long kib = 0;
    if (std::sscanf(line.c_str(), "VmSize: %llu kB", &kib) == 1) return static_cast<rlim_t>(kib) * 1024;
  }
  return 0;
}

// Lets `pid` map only `room` bytes more than it holds now; `room` 0: no limit.
void limitAddressSpace(pid_t pid, rlim_t room) {
  const rlim_t held = addressSpaceOf(pid);
  ASSERT_GT(held, 0u);
  const rlimit limit{room == 0 ? RLIM_INFINITY : held + room, RLIM_INFINITY};
  ASSERT_EQ(prlimit(pid, RLIMIT_AS, &limit, nullptr), 0) << std::strerror(errno);
}

// The engine under an address-space limit: a stream whose samples need more room than is left
// breaks alone, and a one-shot too big for the memory left fails alone; the other connection's
// stream and the next call are served.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// The sanitizers' own allocator ends the process when the limit meets it, and their operator new
// aborts instead of throwing; engine_memory_tests covers the engine with failing allocations.
constexpr const char* kNotUnderSanitizers =
    "an engine built with a sanitizer cannot run under an address-space limit (its allocator aborts)";

TEST_F(EngineProcessTest, RunningOutOfMemoryFailsOnlyTheRequestThatNeededIt) {
  if (kSanitized) GTEST_SKIP() << kNotUnderSanitizers;
  constexpr rlim_t kMiB = 1 << 20;
  const std::string fine = std::string("result 1 ") + kSentence;
  Probe& app = launch(genuine());
  Probe& other = launch(genuine());
  ASSERT_TRUE(app.ask("warmup").starts_with("info "));
  ASSERT_EQ(app.ask("begin long"), "ok");
  ASSERT_EQ(other.ask("begin theirs"), "ok");
  // Four minutes of silence fill the sample store (15 MiB) to its last sample; the next one
  // needs a store of 30 MiB.
  constexpr std::int64_t kFull = 3'840'000;
  ASSERT_EQ(app.ask(fmt::format("append-zeros long 0 {} 160000", kFull)), "sent");
  ASSERT_TRUE(app.ask("warmup").starts_with("info "));  // answered after the appends
  const pid_t engine = engineOf(app);
  ASSERT_GT(engine, 0);
  limitAddressSpace(engine, 20 * kMiB);
  EXPECT_EQ(app.ask(fmt::format("append-zeros long {} 1 1", kFull)), "sent");
  EXPECT_EQ(other.ask("stream theirs " + kSelfTestWav.string() + " 8000"), "sent");
  EXPECT_EQ(other.ask(fmt::format("finish theirs {}", samplesIn(kSelfTestWav))), fine);
  EXPECT_EQ(app.ask(fmt::format("finish long {}", kFull + 1)), "error 8 stream failed: out of memory");
  limitAddressSpace(engine, 0);
}

TEST_F(EngineProcessTest, AOneShotTooBigForTheMemoryLeftFailsAlone) {
  if (kSanitized) GTEST_SKIP() << kNotUnderSanitizers;
  constexpr rlim_t kMiB = 1 << 20;
  Probe& app = launch(genuine());
  ASSERT_TRUE(app.ask("warmup").starts_with("info "));
  const pid_t engine = engineOf(app);
  ASSERT_GT(engine, 0);
  // The call's frame (80 MB) fits, the engine's copy of its samples does not.
  limitAddressSpace(engine, 120 * kMiB);
  EXPECT_EQ(app.ask("transcribe-zeros 20000000"), "error 4 Transcription failed: out of memory");
  EXPECT_EQ(app.ask("transcribe " + kSelfTestWav.string()), std::string("result 1 ") + kSentence);
  limitAddressSpace(engine, 0);
}

struct ServerCase {
  std::string name;
  std::function<fs::path()> host;
  // What serves the engine's socket, as /proc/<pid>/comm names it.
  std::string server;
  // The refusal after "engine pid <n>: ", given the host's real path.
  std::function<std::string(const fs::path& host)> refusal;
};

std::string notOwnEngine(const fs::path& host, const std::string& found) {
  const fs::path services = host / "Contents" / "XPCServices";
  return "expected the engine \"" + (services / "QuorvelEngine.xpc/Contents/MacOS/QuorvelEngine").string() +
         "\", found \"" + (services / found).string() + "\"";
}

TEST_F(EngineProcessTest, TalksOnlyToTheEngineOfItsOwnBundle) {
  const std::vector<ServerCase> cases = {
      {"the engine changed after signing",
       [] {
         return host({.name = "TamperedEngine", .identity = development_, .afterSigning = [](const fs::path& host) {
                        std::ofstream(host / "Contents/XPCServices/QuorvelEngine.xpc/Contents/MacOS/QuorvelEngine",
                                      std::ios::app)
                            << '\0';
                      }});
       },
       "QuorvelEngine",
       [](const fs::path&) { return std::string("the engine's executable does not match its signature"); }},
      {"another program serving the engine's name",
       [] {
         return host(impostorHost("ServiceImpostor", [](const fs::path& impostor) {
           makeBundle(impostor, "local.brenik.quorvel.engine", QUORVEL_TEST_SERVICE_PATH);
         }));
       },
       // The kernel cuts a command name to 15 bytes.
       fs::path(QUORVEL_TEST_SERVICE_PATH).filename().string().substr(0, 15),
       [](const fs::path& host) {
         return notOwnEngine(host, "Impostor.xpc/Contents/MacOS/" + fs::path(QUORVEL_TEST_SERVICE_PATH).filename().string());
       }},
      {"the genuine engine program from another bundle",
       [] {
         return host(impostorHost("EngineImpostor", [](const fs::path& impostor) {
           fs::copy(QUORVEL_ENGINE_BUNDLE_DIR, impostor, fs::copy_options::recursive);
         }));
       },
       "QuorvelEngine",
       [](const fs::path& host) { return notOwnEngine(host, "Impostor.xpc/Contents/MacOS/QuorvelEngine"); }},
  };
  for (const ServerCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    fs::remove_all(temp_ / "run");
    SetUp();
    const fs::path bundle = c.host();
    Probe& app = launch(bundle);
    EXPECT_EQ(app.ask("warmup"), kRefused + kEngineRefused);
    const pid_t server = engineOf(app, c.server);
    ASSERT_GT(server, 0) << "the launcher started the server";
    EXPECT_EQ(app.ask("ipc-errors"), "errors peer of local.brenik.quorvel.engine refused: engine pid " +
                                         std::to_string(server) + ": " + c.refusal(fs::canonical(bundle)));
    EXPECT_EQ(app.ask("begin s"), kRefused + kEngineRefused);
  }
  TearDown();
  fs::remove_all(temp_ / "run");
  SetUp();
  Probe& app = launch(genuine());
  EXPECT_TRUE(app.ask("warmup").starts_with("info "));
  EXPECT_EQ(app.ask("ipc-errors"), "errors ");
}

struct ErrorCase {
  std::string name;
  std::function<fs::path()> host;
  std::vector<std::pair<std::string, std::string>> exchange;  // command, expected answer (or its start, with "*")
};

bool answers(const std::string& got, const std::string& expected) {
  if (expected.ends_with("*")) return got.starts_with(expected.substr(0, expected.size() - 1));
  return got == expected;
}

TEST_F(EngineProcessTest, EveryErrorCodeTheEngineSends) {
  const std::string wav = kSelfTestWav.string();
  const std::string total = std::to_string(samplesIn(kSelfTestWav));
  const std::string fine = std::string("result 1 ") + kSentence;
  const std::vector<ErrorCase> cases = {
      {"1: the models are missing",
       [] { return host({.name = "NoManifest", .identity = development_, .changeEngine = [](const fs::path& r) {
                           fs::remove(r / "models" / "MANIFEST.json");
                         }}); },
       {{"warmup", "error 1 The speech model is missing from the engine bundle. Reinstall Quorvel (make install)."},
        {"begin s", "error 1 *"}}},
      {"2: the models were changed",
       [] { return host({.name = "ChangedModel", .identity = development_, .changeEngine = [](const fs::path& r) {
                           std::ofstream(r / "models" / "joint.onnx", std::ios::app) << '\0';
                         }}); },
       {{"warmup", "error 2 The speech model files do not match their checksums. Reinstall Quorvel (make install)."},
        {"transcribe " + wav, "error 2 *"}}},
      {"3: the models fail their warm-up",
       [] { return host({.name = "BadWarmUp", .identity = development_, .changeEngine = [](const fs::path& r) {
                           useModelSet(r, "mismatch-center");
                         }}); },
       {{"warmup", "error 3 The speech model could not be loaded: *"}}},
      {"4: the recognition fails",
       [] { return host({.name = "FailingFeatures", .identity = development_, .changeEngine = [](const fs::path& r) {
                           useModelSet(r, "fail-features");
                         }}); },
       {{"transcribe " + wav + " 64000", "error 4 Transcription failed: *"}, {"transcribe " + wav, fine}}},
      // Audio over the cap is no valid message: the connection ends before the engine copies
      // it, and the next request connects again.
      {"a one-shot over the cap",
       [] { return genuine(); },
       {{fmt::format("transcribe-zeros {}", kCapSamples + 1), kRefused + "*"},
        {"transcribe " + wav, fine}}},
      {"7: an unknown stream",
       [] { return genuine(); },
       {{"warmup", "info *"},
        {"finish nope 0", "error 7 No such dictation stream."},
        {"progress nope", "error 7 No such dictation stream."}}},
      {"8: appends out of order",
       [] { return genuine(); },
       {{"begin s", "ok"},
        {"append s 4000 " + wav + " 0 4000", "sent"},
        {"finish s 4000", "error 8 stream gap: expected offset 0, got 4000"},
        {"transcribe " + wav, fine}}},
      {"8: a stream over the cap",
       [] { return genuine(); },
       {{"begin s", "ok"},
        {fmt::format("append-zeros s 0 {} 1600000", kCapSamples + 1), "sent"},
        {fmt::format("finish s {}", kCapSamples + 1), "error 8 stream too long: more than 1801 s of audio"},
        {"begin s", "ok"},
        {"stream s " + wav + " 8000", "sent"},
        {"finish s " + total, fine}}},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    fs::remove_all(temp_ / "run");
    SetUp();
    Probe& app = launch(c.host());
    for (const auto& [command, expected] : c.exchange) {
      const std::string got = app.ask(command);
      EXPECT_TRUE(answers(got, expected)) << command << "\n  got: " << got << "\n  expected: " << expected;
    }
  }
}

}  // namespace
}  // namespace quorvel::test

