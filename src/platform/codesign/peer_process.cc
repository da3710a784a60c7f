#include "platform/codesign/peer_process.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>

#include "platform/base/posix_error.h"
#include "platform/files/regular_file.h"

namespace quorvel::codesign {
namespace {

constexpr std::size_t kMaxStatBytes = 4096;
constexpr std::size_t kMaxEnvironmentBytes = 1 << 20;
constexpr std::string_view kDeletedSuffix = " (deleted)";
// PF_EXITING in the flags of /proc/<pid>/stat: set as the process starts to exit, before its
// memory and files go.
constexpr unsigned long kExitingFlag = 0x4;

}  // namespace

Result<PeerProcess> PeerProcess::ofSocket(int socketFd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return posixError("could not read the peer's credentials", errno);
  }
  if (length != sizeof credentials || credentials.pid <= 0) {
    return Status(StatusCode::permissionDenied, "the peer has no process");
  }
  return PeerProcess(credentials.pid, credentials.uid);
}

std::filesystem::path PeerProcess::procPath(const char* entry) const {
  return std::filesystem::path("/proc") / std::to_string(pid_) / entry;
}

Result<std::string> PeerProcess::statField(int number) const {
  QUORVEL_ASSIGN_OR_RETURN(const std::string stat, readRegularFile(procPath("stat"), kMaxStatBytes));
  // The command name (field 2) may hold blanks and parentheses: count from its last ')'.
  const std::size_t close = stat.rfind(')');
  const Status malformed(StatusCode::dataLoss, "unreadable /proc/" + std::to_string(pid_) + "/stat");
  if (close == std::string::npos) return malformed;
  std::size_t position = close + 1;
  for (int field = 3; field <= number; ++field) {
    const std::size_t start = stat.find_first_not_of(' ', position);
    if (start == std::string::npos) return malformed;
    position = std::min(stat.find(' ', start), stat.size());
    if (field == number) return stat.substr(start, position - start);
  }
  return malformed;
}

Result<std::uint64_t> PeerProcess::startTime() const {
  QUORVEL_ASSIGN_OR_RETURN(const std::string field, statField(22));
  std::uint64_t ticks = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), ticks);
  if (ec != std::errc() || end != field.data() + field.size()) {
    return Status(StatusCode::dataLoss, "unreadable /proc/" + std::to_string(pid_) + "/stat");
  }
  return ticks;
}

bool PeerProcess::hasEnded() const {
  const Result<std::string> state = statField(3);
  const Result<std::string> flags = statField(9);
  if (!state.isOk() || !flags.isOk()) return true;
  if (*state == "Z" || *state == "X") return true;
  unsigned long value = 0;
  const auto [end, ec] = std::from_chars(flags->data(), flags->data() + flags->size(), value);
  return ec != std::errc() || (value & kExitingFlag) != 0;
}

Result<UniqueFd> PeerProcess::openExecutable() const {
  UniqueFd fd(::open(procPath("exe").c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.isValid()) return posixError("could not open the peer's executable", errno);
  return fd;
}

Result<std::filesystem::path> PeerProcess::executablePath() const {
  char target[PATH_MAX];
  const ssize_t length = ::readlink(procPath("exe").c_str(), target, sizeof target);
  if (length < 0) return posixError("could not read the peer's executable path", errno);
  if (static_cast<std::size_t>(length) >= sizeof target) {
    return Status(StatusCode::outOfRange, "the peer's executable path is too long");
  }
  const std::string_view path(target, static_cast<std::size_t>(length));
  if (path.ends_with(kDeletedSuffix)) {
    return Status(StatusCode::failedPrecondition, "the peer's executable was deleted");
  }
  return std::filesystem::path(path);
}

Result<std::vector<std::string>> PeerProcess::environment() const {
  QUORVEL_ASSIGN_OR_RETURN(const std::string block, readRegularFile(procPath("environ"), kMaxEnvironmentBytes));
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < block.size()) {
    const std::size_t end = std::min(block.find('\0', start), block.size());
    entries.emplace_back(block, start, end - start);
    start = end + 1;
  }
  return entries;
}

}  // namespace quorvel::codesign
