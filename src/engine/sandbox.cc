/*
 * Applies two restrictions independently and records each result in an Outcome. Landlock makes a
 * list of paths read-only, with the rights matched to whatever ABI the kernel reports, and it
 * needs a single-threaded process, which is checked by counting /proc/self/task entries. A seccomp
 * filter then allows `socket` only for AF_UNIX and is synced to all threads. Each failure becomes
 * problem text rather than an abort, and `describe` joins both results into one log line.
 */
#include "engine/sandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "platform/base/unique_fd.h"

namespace quorvel {
namespace {

// Access rights by the Landlock ABI that introduced them; the system headers may predate some.
constexpr std::uint64_t kFsAbi1 = (1ULL << 13) - 1;  // EXECUTE ... MAKE_SYM
constexpr std::uint64_t kFsRefer = 1ULL << 13;       // ABI 2
constexpr std::uint64_t kFsTruncate = 1ULL << 14;    // ABI 3
constexpr std::uint64_t kFsIoctlDev = 1ULL << 15;    // ABI 5
constexpr std::uint64_t kNetTcp = (1ULL << 0) | (1ULL << 1);  // ABI 4: bind, connect
constexpr std::uint64_t kScopes = (1ULL << 0) | (1ULL << 1);  // ABI 6: abstract Unix, signals
constexpr std::uint64_t kReadFile = LANDLOCK_ACCESS_FS_READ_FILE;
constexpr std::uint64_t kReadDir = LANDLOCK_ACCESS_FS_READ_DIR;

// The ruleset attribute as of ABI 6; older kernels accept it while the newer fields are zero.
struct RulesetAttr {
  std::uint64_t handledAccessFs = 0;
  std::uint64_t handledAccessNet = 0;
  std::uint64_t scoped = 0;
};

std::string errnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

// There is one entry per thread. The result is -1 when the folder cannot be listed, and
// applyLandlock then refuses, reporting "-1 threads".
int threadCount() {
  std::error_code error;
  int count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return error ? -1 : count;
}

// Applies the file rules; returns the ABI used, or 0 with `problem` set.
int applyLandlock(const std::vector<std::filesystem::path>& readOnly, std::string& problem) {
  // With no attribute and the VERSION flag, this call returns the highest ABI the kernel offers
  // instead of creating a ruleset; below 1, Landlock is missing or disabled.
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) {
    problem = errno == ENOSYS || errno == EOPNOTSUPP ? "not offered by this kernel" : errnoText(errno);
    return 0;
  }
  if (const int threads = threadCount(); threads != 1) {
    problem = fmt::format("the process already runs {} threads", threads);
    return 0;
  }
  // A handled right is denied everywhere unless a rule grants it, so each ABI adds the rights it
  // knows. For example, ABI 3 handles the ABI 1 set plus REFER and TRUNCATE. From ABI 4, handled
  // TCP rights with no network rule forbid every TCP bind and connect.
  RulesetAttr attr;
  attr.handledAccessFs = kFsAbi1;
  if (abi >= 2) attr.handledAccessFs |= kFsRefer;
  if (abi >= 3) attr.handledAccessFs |= kFsTruncate;
  if (abi >= 4) attr.handledAccessNet = kNetTcp;
  if (abi >= 5) attr.handledAccessFs |= kFsIoctlDev;
  if (abi >= 6) attr.scoped = kScopes;
  const UniqueFd ruleset(static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0)));
  if (!ruleset.isValid()) {
    problem = "could not create the ruleset: " + errnoText(errno);
    return 0;
  }
  for (const std::filesystem::path& path : readOnly) {
    const UniqueFd fd(open(path.c_str(), O_PATH | O_CLOEXEC));
    struct stat st{};
    if (!fd.isValid() || fstat(fd.get(), &st) != 0) continue;  // absent on this system
    landlock_path_beneath_attr rule{};
    // Landlock refuses directory-only rights on a non-directory, so a file gets read rights only,
    // while a folder also gets listing for everything beneath it.
    rule.allowed_access = S_ISDIR(st.st_mode) ? kReadFile | kReadDir : kReadFile;
    rule.parent_fd = fd.get();
    if (syscall(SYS_landlock_add_rule, ruleset.get(), LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0) {
      problem = fmt::format("could not allow \"{}\": {}", path.string(), errnoText(errno));
      return 0;
    }
  }
  // For an unprivileged process, no_new_privs must be set before restrict_self will succeed. The
  // ruleset descriptor closes on return, but the restriction stays. A kernel reporting ABI 7 is
  // handled with the ABI 6 rights yet logged as "Landlock ABI 7".
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) {
    problem = "could not restrict the process: " + errnoText(errno);
    return 0;
  }
  return static_cast<int>(abi);
}

}  // namespace

std::string Sandbox::Outcome::describe() const {
  const std::string files = landlockAbi > 0
                                ? fmt::format("files read-only (Landlock ABI {})", landlockAbi)
                                : fmt::format("files not restricted (Landlock: {})", landlockProblem);
  const std::string network = noNetwork ? "no network (seccomp)"
                                        : fmt::format("network not restricted (seccomp: {})", noNetworkProblem);
  return files + ", " + network;
}

std::vector<std::filesystem::path> Sandbox::enginePaths(const std::filesystem::path& bundle) {
  return {bundle,
          "/usr",
          "/lib",
          "/lib64",
          "/etc/ld.so.cache",
          "/etc/ssl",
          "/proc/self",  // resolved now: this process's own folder only
          "/proc/cpuinfo",
          "/sys/devices/system/cpu"};
}

// The network filter is attempted even when the file rules were not applied.
Sandbox::Outcome Sandbox::apply(const std::vector<std::filesystem::path>& readOnly) {
  Outcome outcome;
  outcome.landlockAbi = applyLandlock(readOnly, outcome.landlockProblem);
  const Status network = forbidNetwork();
  outcome.noNetwork = network.isOk();
  outcome.noNetworkProblem = network.message();
  return outcome;
}

// socket(2) succeeds for AF_UNIX only; every other family, and io_uring (which can open sockets
// of its own), fails with EPERM. Syscalls of a foreign ABI (x32, i386) fail the same way.
Status Sandbox::forbidNetwork() {
#if !defined(__x86_64__)
  return Status(StatusCode::unimplemented, "the filter is written for x86-64 only");
#else
  // A denied call returns -1 with errno EPERM instead of ending the process.
  constexpr std::uint32_t kDeny = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
  constexpr std::uint32_t kX32Bit = 0x40000000;
  // The filter works as follows. A foreign arch is denied, a number with the x32 bit set is
  // denied, and io_uring_setup is denied. Any other call except socket is allowed, and socket is
  // allowed only when its family is AF_UNIX. Each jump's two offsets count how many instructions
  // to skip when the test is true and when it is false; for example, (1, 0) after the arch test
  // skips the deny when the arch is x86-64.
  std::array<sock_filter, 14> filter{{
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, kDeny),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kX32Bit, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, kDeny),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, kDeny),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      // The family is an int: the low half of the first argument on a little-endian machine.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, kDeny),
  }};
  const sock_fprog prog{static_cast<unsigned short>(filter.size()), filter.data()};
  // Set here again, because the Landlock step may have returned before it set this; seccomp
  // refuses a filter from an unprivileged process without it.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    return Status(StatusCode::internal, "could not set no-new-privileges: " + errnoText(errno));
  }
  // TSYNC installs the filter on every thread of the process, not just the calling one.
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &prog) != 0) {
    // ENOSYS or EINVAL is taken to mean that the kernel lacks seccomp filters or the thread-sync
    // flag.
    if (errno == ENOSYS || errno == EINVAL) return Status(StatusCode::unimplemented, "not offered by this kernel");
    return Status(StatusCode::internal, errnoText(errno));
  }
  return Status::ok();
#endif
}


}  // namespace quorvel
