/*
 * Reads what the admission check needs to know about a peer process from /proc: its pid and uid
 * from SO_PEERCRED, then its start time, executable, environment, executable mappings and tracer,
 * each through openat on one /proc/<pid> directory descriptor. A process-wide map, locked by
 * keptMutex, holds views recorded earlier by keep (for a child) or keepParent (for this process's
 * parent, from descriptors it opened with openOwnView). ofSocket attaches such a view only when
 * the peer's start time equals the recorded one. When a /proc entry then answers EACCES,
 * openExecutable, executablePath and readMaps fall back to the view, while environment always
 * prefers it.
 */
#include "platform/codesign/peer_process.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <map>
#include <mutex>

#include "platform/base/posix_error.h"
#include "platform/files/regular_file.h"

namespace quorvel::codesign {
namespace {

// Upper bounds passed to readRegularFile as the most it may read of each /proc entry.
constexpr std::size_t kMaxStatBytes = 4096;
constexpr std::size_t kMaxEnvironmentBytes = 1 << 20;
constexpr std::size_t kMaxMapsBytes = 16 << 20;
constexpr std::size_t kMaxStatusBytes = 16 << 10;
// The kernel appends this to the exe link target or a maps path whose file was unlinked;
// executablePath refuses such a path, and the maps parser strips it and sets the mapping's deleted
// flag.
constexpr std::string_view kDeletedSuffix = " (deleted)";
// PF_EXITING in the flags of /proc/<pid>/stat: set as the process starts to exit, before its
// memory and files go.
constexpr unsigned long kExitingFlag = 0x4;

}  // namespace

// A view of one process recorded while its /proc entries could still be opened; its start time
// ties it to that process, and its descriptors and values answer for entries that later refuse
// with EACCES.
struct PeerProcess::Kept {
  bool child = true;  // else this process's parent, kept by keepParent
  // Field 22 of stat when recorded; ofSocket attaches the view only to a process that reports this
  // same value.
  std::uint64_t startTime = 0;
  // openExecutable opens this anew through /proc/self/fd, so each check reads through a descriptor
  // of its own.
  UniqueFd executable;
  // Opening maps again would ask for the right the process has taken away: this one
  // descriptor is read, one reader at a time.
  std::mutex mapsMutex;
  // Listed by keptDescriptors together with the executable descriptor.
  UniqueFd maps;
  // Both read as failures until keep or keepParent sets them, so an unset value is never taken for
  // an empty path or environment.
  Result<std::filesystem::path> executablePath = Status(StatusCode::internal, "not read");
  Result<std::vector<std::string>> environment = Status(StatusCode::internal, "not read");
};

namespace {

// Guards keptViews(). The views are shared_ptrs, so one found under the lock stays alive after
// forget erases it.
std::mutex keptMutex;

// The "NAME=value" entries of an environ block.
std::vector<std::string> splitEnvironment(const std::string& block) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  // Each entry ends at its NUL, or at the block's end when the last has none: "A=1\0B=2\0" gives
  // "A=1" and "B=2", and two adjacent NULs give an empty entry.
  while (start < block.size()) {
    const std::size_t end = std::min(block.find('\0', start), block.size());
    entries.emplace_back(block, start, end - start);
    start = end + 1;
  }
  return entries;
}
// Allocated once and never deleted, so the map is never destroyed, whatever order static
// destructors run in.
std::map<pid_t, std::shared_ptr<PeerProcess::Kept>>& keptViews() {
  static auto* views = new std::map<pid_t, std::shared_ptr<PeerProcess::Kept>>;  // never freed
  return *views;
}

}  // namespace

// Records a view of `pid`. A failure to read its start time, executable or maps returns without
// recording anything; the path and environment are kept even as errors. A second keep of the same
// pid replaces the earlier view.
Status PeerProcess::keep(pid_t pid) {
  const std::string folder = "/proc/" + std::to_string(pid);
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.isValid()) return posixError("could not open " + folder, errno);
  const PeerProcess process(pid, ::geteuid(), std::move(fd));
  auto kept = std::make_shared<Kept>();
  QUORVEL_ASSIGN_OR_RETURN(kept->startTime, process.startTime());
  QUORVEL_ASSIGN_OR_RETURN(kept->executable, process.openExecutable());
  kept->maps = process.openEntry("maps");
  if (!kept->maps.isValid()) return posixError("could not open " + process.entryPath("maps"), errno);
  kept->executablePath = process.executablePath();
  kept->environment = process.environment();
  // Only the map insert is locked; the reads above touch no shared state.
  const std::lock_guard lock(keptMutex);
  keptViews().insert_or_assign(pid, std::move(kept));
  return Status::ok();
}

// Opens this process's own executable, maps and environ, in the order keepParent takes them,
// stopping at the first that fails.
Result<std::vector<UniqueFd>> PeerProcess::openOwnView() {
  std::vector<UniqueFd> view;
  for (const char* entry : {"/proc/self/exe", "/proc/self/maps", "/proc/self/environ"}) {
    view.emplace_back(::open(entry, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!view.back().isValid()) return posixError(std::string("could not open ") + entry, errno);
  }
  return view;
}

// Takes the three descriptors as its own from the first line, before their count is checked, and
// records them as the view of this process's parent, marked as not a child.
Status PeerProcess::keepParent(const std::vector<int>& view) {
  std::vector<UniqueFd> held;
  for (const int fd : view) held.emplace_back(fd);
  if (held.size() != 3) return Status(StatusCode::invalidArgument, "a parent's view is three descriptors");
  const pid_t parent = ::getppid();
  const std::string folder = "/proc/" + std::to_string(parent);
  // Maps and environ must each be the very /proc entry of the parent, compared by device and
  // inode, so a descriptor of another process's entries or of an ordinary file is refused.
  for (std::size_t i = 1; i < held.size(); ++i) {
    const char* entry = i == 1 ? "maps" : "environ";
    struct stat given {};
    struct stat named {};
    if (::fstat(held[i].get(), &given) != 0 || ::stat((folder + "/" + entry).c_str(), &named) != 0 ||
        given.st_dev != named.st_dev || given.st_ino != named.st_ino) {
      return Status(StatusCode::permissionDenied, "the descriptor given as the parent's " + std::string(entry) + " is not " + folder + "/" + entry);
    }
  }
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.isValid()) return posixError("could not open " + folder, errno);
  const PeerProcess process(parent, ::geteuid(), std::move(fd));
  auto kept = std::make_shared<Kept>();
  kept->child = false;
  QUORVEL_ASSIGN_OR_RETURN(kept->startTime, process.startTime());
  kept->executable = std::move(held[0]);
  kept->maps = std::move(held[1]);
  char target[PATH_MAX];
  // The executable descriptor came from the parent's /proc/self/exe, so its path is read through
  // this process's own fd link; a target that fills the buffer may be cut short and fails.
  const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(kept->executable.get())).c_str(), target, sizeof target);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof target) return posixError("could not name the parent's executable", errno);
  kept->executablePath = std::filesystem::path(std::string_view(target, static_cast<std::size_t>(length)));
  // The environment is read once, now; the environ descriptor is not kept past this call.
  QUORVEL_ASSIGN_OR_RETURN(const std::string block, readRegularFile(held[2], folder + "/environ", kMaxEnvironmentBytes));
  kept->environment = splitEnvironment(block);
  const std::lock_guard lock(keptMutex);
  keptViews().insert_or_assign(parent, std::move(kept));
  return Status::ok();
}

// The executable and maps descriptors of every kept view, sorted ascending; they stay owned by
// their views.
std::vector<int> PeerProcess::keptDescriptors() {
  std::vector<int> fds;
  const std::lock_guard lock(keptMutex);
  for (const auto& [pid, kept] : keptViews()) {
    for (const UniqueFd* fd : {&kept->executable, &kept->maps}) {
      if (fd->isValid()) fds.push_back(fd->get());
    }
  }
  std::sort(fds.begin(), fds.end());
  return fds;
}

// True only for a view recorded by keep; a view from keepParent, or none at all, gives false.
bool PeerProcess::startedHere() const { return kept_ != nullptr && kept_->child; }

// A PeerProcess already holding this view keeps it through its own shared_ptr.
void PeerProcess::forget(pid_t pid) {
  const std::lock_guard lock(keptMutex);
  keptViews().erase(pid);
}

// Opens /proc/<pid> as a directory once, so every later read of this process goes through openat
// on that same descriptor.
Result<PeerProcess> PeerProcess::ofSocket(int socketFd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return posixError("could not read the peer's credentials", errno);
  }
  // A short reply or a pid of zero or less names no process to inspect, so the peer is refused
  // before any /proc path is built.
  if (length != sizeof credentials || credentials.pid <= 0) {
    return Status(StatusCode::permissionDenied, "the peer has no process");
  }
  const std::string folder = "/proc/" + std::to_string(credentials.pid);
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.isValid()) return posixError("could not open " + folder, errno);
  PeerProcess process(credentials.pid, credentials.uid, std::move(fd));
  std::shared_ptr<Kept> kept;
  {
    const std::lock_guard lock(keptMutex);
    // Only the lookup is locked; the start time is read after the lock is released.
    if (const auto found = keptViews().find(process.pid_); found != keptViews().end()) kept = found->second;
  }
  // A reused pid starts later than the process kept under it.
  if (const Result<std::uint64_t> started = process.startTime(); kept && started.isOk() && *started == kept->startTime) {
    process.kept_ = std::move(kept);
  }
  return process;
}

// On failure the invalid descriptor is returned and errno is left for the caller, which the EACCES
// fallbacks test.
UniqueFd PeerProcess::openEntry(const char* entry) const {
  return UniqueFd(::openat(folder_.get(), entry, O_RDONLY | O_CLOEXEC | O_NOCTTY));
}

// Only for messages: the reads themselves go through openEntry.
std::string PeerProcess::entryPath(const char* entry) const { return "/proc/" + std::to_string(pid_) + "/" + entry; }

Result<std::string> PeerProcess::read(const char* entry, std::size_t maxBytes) const {
  const UniqueFd fd = openEntry(entry);
  if (!fd.isValid()) return posixError("could not open " + entryPath(entry), errno);
  return readRegularFile(fd, entryPath(entry), maxBytes);
}

// Field `number` as the kernel numbers them, from 1. Fields from 3 on are counted after the last
// ')': in "12 (a) b) S 1 ..." field 3 is "S". A number below 3 runs no loop and comes back
// malformed.
Result<std::string> PeerProcess::statField(int number) const {
  QUORVEL_ASSIGN_OR_RETURN(const std::string stat, read("stat", kMaxStatBytes));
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

// Field 22, the start time in clock ticks since boot. The whole field must parse, so an empty
// field or one with trailing text is dataLoss.
Result<std::uint64_t> PeerProcess::startTime() const {
  QUORVEL_ASSIGN_OR_RETURN(const std::string field, statField(22));
  std::uint64_t ticks = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), ticks);
  if (ec != std::errc() || end != field.data() + field.size()) {
    return Status(StatusCode::dataLoss, "unreadable /proc/" + std::to_string(pid_) + "/stat");
  }
  return ticks;
}

// Any failure to read stat counts as ended, as does state Z or X, an unparsable flags field, or
// flags with PF_EXITING set.
bool PeerProcess::hasEnded() const {
  const Result<std::string> state = statField(3);
  const Result<std::string> flags = statField(9);
  if (!state.isOk() || !flags.isOk()) return true;
  if (*state == "Z" || *state == "X") return true;
  unsigned long value = 0;
  const auto [end, ec] = std::from_chars(flags->data(), flags->data() + flags->size(), value);
  return ec != std::errc() || (value & kExitingFlag) != 0;
}

// Falls back to the kept executable only when /proc/<pid>/exe answers EACCES and a view is
// attached; any other failure, or EACCES without a view, is returned.
Result<UniqueFd> PeerProcess::openExecutable() const {
  UniqueFd fd = openEntry("exe");
  if (!fd.isValid() && errno == EACCES && kept_) {
    // The file itself, opened anew: a descriptor whose offset no other reader moves.
    fd.reset(::open(("/proc/self/fd/" + std::to_string(kept_->executable.get())).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  }
  if (!fd.isValid()) return posixError("could not open the peer's executable", errno);
  return fd;
}

Result<std::filesystem::path> PeerProcess::executablePath() const {
  char target[PATH_MAX];
  const ssize_t length = ::readlinkat(folder_.get(), "exe", target, sizeof target);
  // EACCES with a view returns the path recorded with it, or the error recorded with it.
  if (length < 0 && errno == EACCES && kept_) return kept_->executablePath;
  if (length < 0) return posixError("could not read the peer's executable path", errno);
  // A target that fills the buffer may be truncated, so it is refused rather than used cut short.
  if (static_cast<std::size_t>(length) >= sizeof target) {
    return Status(StatusCode::outOfRange, "the peer's executable path is too long");
  }
  const std::string_view path(target, static_cast<std::size_t>(length));
  // A target such as "/opt/x/bin/app (deleted)" is refused rather than stripped.
  if (path.ends_with(kDeletedSuffix)) {
    return Status(StatusCode::failedPrecondition, "the peer's executable was deleted");
  }
  return std::filesystem::path(path);
}

Result<std::vector<std::string>> PeerProcess::environment() const {
  // Kept before the process ran an instruction: what it may have written over since is not read.
  if (kept_) return kept_->environment;
  const UniqueFd fd = openEntry("environ");
  if (!fd.isValid()) return posixError("could not open " + entryPath("environ"), errno);
  QUORVEL_ASSIGN_OR_RETURN(const std::string block, readRegularFile(fd, entryPath("environ"), kMaxEnvironmentBytes));
  return splitEnvironment(block);
}

// Opens maps anew when allowed; only on EACCES with a view is the shared kept descriptor read,
// under its mutex.
Result<std::string> PeerProcess::readMaps() const {
  const UniqueFd fd = openEntry("maps");
  if (fd.isValid()) return readRegularFile(fd, entryPath("maps"), kMaxMapsBytes);
  if (errno != EACCES || !kept_) return posixError("could not open " + entryPath("maps"), errno);
  const std::lock_guard lock(kept_->mapsMutex);
  return readRegularFile(kept_->maps, entryPath("maps"), kMaxMapsBytes);
}

// Lists each executable mapping: a file as its path, device, inode and deleted flag; memory with
// no file as its address range with anonymous set.
Result<std::vector<PeerProcess::MappedFile>> PeerProcess::executableMappings() const {
  QUORVEL_ASSIGN_OR_RETURN(const std::string maps, readMaps());
  const Status malformed(StatusCode::dataLoss, "unreadable /proc/" + std::to_string(pid_) + "/maps");
  std::vector<MappedFile> files;
  std::size_t start = 0;
  // The trailing newline leaves start equal to the size, so no empty last line is parsed.
  while (start < maps.size()) {
    const std::size_t end = std::min(maps.find('\n', start), maps.size());
    const std::string_view line(maps.data() + start, end - start);
    start = end + 1;
    // "range perms offset major:minor inode   path": the path, after blanks, may hold blanks.
    std::array<std::string_view, 5> fields;
    std::size_t at = 0;
    for (std::string_view& field : fields) {
      const std::size_t begin = line.find_first_not_of(' ', at);
      if (begin == std::string_view::npos) return malformed;
      at = std::min(line.find(' ', begin), line.size());
      field = line.substr(begin, at - begin);
    }
    const std::string_view perms = fields[1];
    const std::string_view device = fields[3];
    unsigned long inode = 0;
    // The inode is parsed before the permission filter, so an unparsable one is malformed even on
    // a mapping that is not executable.
    if (auto [p, ec] = std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), inode);
        ec != std::errc() || p != fields[4].data() + fields[4].size()) {
      return malformed;
    }
    // Permissions such as "r-xp": only an 'x' in the third place is kept.
    if (perms.size() != 4 || perms[2] != 'x') continue;
    const std::size_t pathStart = line.find_first_not_of(' ', at);
    std::string_view path = pathStart == std::string_view::npos ? std::string_view() : line.substr(pathStart);
    if (inode == 0) {
      // The kernel's own code pages; anything else without a file is code the process made.
      if (path == "[vdso]" || path == "[vsyscall]") continue;
      // The address range is recorded as the path, which refusals print.
      files.push_back(MappedFile{std::string(fields[0]), 0, 0, false, true});
      continue;
    }
    // Major and minor are hex: "08:02" gives makedev(8, 2), the same form fstat reports as st_dev.
    const std::size_t colon = device.find(':');
    unsigned int major = 0, minor = 0;
    if (colon == std::string_view::npos ||
        std::from_chars(device.data(), device.data() + colon, major, 16).ec != std::errc() ||
        std::from_chars(device.data() + colon + 1, device.data() + device.size(), minor, 16).ec != std::errc()) {
      return malformed;
    }
    const bool deleted = path.ends_with(kDeletedSuffix);
    if (deleted) path.remove_suffix(kDeletedSuffix.size());
    MappedFile file{std::string(path), makedev(major, minor), static_cast<ino_t>(inode), deleted, false};
    // Several executable mappings of one file collapse into one entry; the same inode under
    // another path or deleted flag is listed again.
    const bool known = std::any_of(files.begin(), files.end(), [&](const MappedFile& f) {
      return f.device == file.device && f.inode == file.inode && f.path == file.path && f.deleted == file.deleted;
    });
    if (!known) files.push_back(std::move(file));
  }
  return files;
}

Result<pid_t> PeerProcess::tracer() const {
  QUORVEL_ASSIGN_OR_RETURN(const std::string status, read("status", kMaxStatusBytes));
  // Searched with its leading newline, so the name matches only at the start of a line.
  constexpr std::string_view kField = "\nTracerPid:";
  const std::size_t found = status.find(kField);
  const Status malformed(StatusCode::dataLoss, "unreadable /proc/" + std::to_string(pid_) + "/status");
  if (found == std::string::npos) return malformed;
  const std::size_t begin = status.find_first_not_of(" \t", found + kField.size());
  if (begin == std::string::npos) return malformed;
  pid_t tracer = 0;
  // from_chars stops at the newline, so the rest of the line need not be trimmed; 0 means no
  // tracer.
  if (std::from_chars(status.data() + begin, status.data() + status.size(), tracer).ec != std::errc()) return malformed;
  return tracer;
}

}  // namespace quorvel::codesign
