/*
 * Checks that Sandbox::apply, called in a forked child, lets reads happen inside the listed
 * folders while refusing reads elsewhere, writes, new files, running programs and every socket
 * family other than Unix. The child applies the sandbox, runs each probe in list order and writes
 * a report through a pipe: one header line with the Landlock ABI, the seccomp flag and the
 * description, then one errno per probe. The parent parses the header, then matches each line with
 * its probe's expected errno. It skips probes that depend on file rules when the ABI is 0. The
 * second test checks Outcome::describe's wording when neither part was applied.
 */
#include "engine/sandbox.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/process_memory.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// errno of a failed call, 0 when it succeeded.
int outcomeOf(int result) { return result < 0 ? errno : 0; }

// Returns open's errno, or 0 after opening and closing the file; the 0600 mode only matters for
// the O_CREAT probe.
int openAndClose(const fs::path& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

// Same contract as openAndClose; protocol 0 lets each family pick its default.
int socketOf(int family, int type, int protocol = 0) {
  const int fd = socket(family, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

int listFolder(const fs::path& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return errno;
  closedir(dir);
  return 0;
}

// Runs /bin/true in a child and reports why it could not start (0 when it ran).
int execute() {
  // The child exits with execv's errno, so the parent reads it as the exit status (EACCES becomes
  // status 13). A run of /bin/true gives 0. It returns -1 when fork or waitpid fails or the child
  // did not exit normally.
  const pid_t pid = fork();
  if (pid == 0) {
    char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
    execv(argv[0], argv);
    // _exit, so the forked copy of the test process runs no exit handlers or static destructors.
    _exit(errno);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// One action run under the sandbox; expectedErrno 0 means the action must succeed.
struct Probe {
  std::string name;
  bool needsLandlock;  // what it checks is enforced by the file rules
  std::function<int()> run;
  int expectedErrno;
};

class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "allowed");
    fs::create_directories(root_ / "other");
    std::ofstream(root_ / "allowed" / "model.bin") << "weights";
    std::ofstream(root_ / "other" / "secret.txt") << "secret";
  }

  test::TempDir temp_;
  const fs::path& root_ = temp_.path();
};

TEST_F(SandboxTest, RestrictsFilesAndNetworkButKeepsUnixSocketsAndOwnFiles) {
  const fs::path allowed = root_ / "allowed";
  // The first five must work under the sandbox. The file probes expect Landlock's EACCES, and the
  // socket and io_uring probes expect seccomp's EPERM.
  const std::vector<Probe> probes = {
      {"read a file in the bundle", false, [&] { return openAndClose(allowed / "model.bin", O_RDONLY); }, 0},
      {"list the bundle", false, [&] { return listFolder(allowed); }, 0},
      {"read its own status", false, [] { return ProcessMemory::footprint() > 0 ? 0 : -1; }, 0},
      {"read a system file", false, [] { return openAndClose("/usr/lib/os-release", O_RDONLY); }, 0},
      {"unix socket", false, [] { return socketOf(AF_UNIX, SOCK_STREAM); }, 0},
      {"read a file elsewhere", true, [&] { return openAndClose(root_ / "other" / "secret.txt", O_RDONLY); }, EACCES},
      {"list a folder elsewhere", true, [&] { return listFolder(root_ / "other"); }, EACCES},
      {"write in the bundle", true, [&] { return openAndClose(allowed / "model.bin", O_WRONLY); }, EACCES},
      {"create in the bundle", true, [&] { return openAndClose(allowed / "new", O_WRONLY | O_CREAT); }, EACCES},
      {"run a program", true, [] { return execute(); }, EACCES},
      {"tcp socket", false, [] { return socketOf(AF_INET, SOCK_STREAM); }, EPERM},
      {"udp over ipv6", false, [] { return socketOf(AF_INET6, SOCK_DGRAM); }, EPERM},
      {"netlink socket", false, [] { return socketOf(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE); }, EPERM},
      {"packet socket", false, [] { return socketOf(AF_PACKET, SOCK_DGRAM); }, EPERM},
      {"io_uring", false, [] { return outcomeOf(static_cast<int>(syscall(__NR_io_uring_setup, 1, nullptr))); }, EPERM},
  };

  int pipeFds[2];
  // Carries the child's report to the parent, which compares it after the child has exited.
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // Only the child applies the sandbox, so every probe runs restricted while the parent is still
  // free to read the pipe and wait.
  if (pid == 0) {
    close(pipeFds[0]);
    // The bundle folder plus the system and /proc/self paths that the system-file and own-status
    // probes read.
    const Sandbox::Outcome outcome = Sandbox::apply({allowed, "/usr", "/lib", "/lib64", "/proc/self"});
    // Header format "<abi> <0|1> <description>", for example "3 1 files read-only ..."; the probe
    // lines follow it.
    std::string report = std::to_string(outcome.landlockAbi) + " " + std::to_string(outcome.noNetwork) + " " +
                         outcome.describe() + "\n";
    for (const Probe& probe : probes) report += std::to_string(probe.run()) + "\n";
    const ssize_t written = write(pipeFds[1], report.data(), report.size());
    // A short write exits with 1, so the parent's status assertion fails instead of parsing a cut
    // report.
    _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  // Closing the parent's write end lets read return 0 once the child has exited.
  close(pipeFds[1]);
  std::string report;
  char buffer[4096];
  // Collects everything until EOF; a read error also ends the loop.
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;

  std::istringstream lines(report);
  int landlockAbi = 0;
  int noNetwork = 0;
  std::string description;
  lines >> landlockAbi >> noNetwork;
  // std::ws drops the space between the flag and the description so getline takes the rest of the
  // header.
  std::getline(lines >> std::ws, description);
  ASSERT_TRUE(noNetwork) << description;
  EXPECT_GT(landlockAbi, 0) << description;
  EXPECT_EQ(description, "files read-only (Landlock ABI " + std::to_string(landlockAbi) + "), no network (seccomp)");
  for (const Probe& probe : probes) {
    int got = 0;
    ASSERT_TRUE(lines >> got) << probe.name;
    // Only probes that rely on file rules are skipped without Landlock; the network probes always
    // count, because noNetwork was asserted.
    if (probe.needsLandlock && landlockAbi == 0) continue;
    EXPECT_EQ(got, probe.expectedErrno) << probe.name;
  }
}

// Each part that was not applied is named together with its problem text, in file-then-network
// order.
TEST(SandboxOutcomeTest, DescribesWhatWasNotApplied) {
  Sandbox::Outcome outcome;
  outcome.landlockProblem = "not offered by this kernel";
  outcome.noNetworkProblem = "Operation not permitted";
  EXPECT_EQ(outcome.describe(),
            "files not restricted (Landlock: not offered by this kernel), network not restricted (seccomp: "
            "Operation not permitted)");
}

}  // namespace
}  // namespace quorvel
