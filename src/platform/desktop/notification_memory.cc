/*
 * Stores notification ids, together with the identity of the server that gave them, in a plain
 * text file: a first line "server " plus the identity, then one "key id" line per notification.
 * recall rejects the whole file if any line breaks that form. remember writes the file atomically,
 * or removes it when there is nothing to keep. The identity joins the server's name, version,
 * process id and that process's start time from /proc with tabs, so a restarted server that reuses
 * the pid reads as another.
 */
#include "platform/desktop/notification_memory.h"

#include <charconv>
#include <sstream>
#include <system_error>

#include "platform/base/result.h"
#include "platform/desktop/xdg_dirs.h"
#include "platform/files/atomic_file.h"
#include "platform/files/directories.h"
#include "platform/files/regular_file.h"

namespace quorvel {
namespace {

constexpr std::size_t kMaxFileBytes = 16 * 1024;
constexpr std::string_view kServerPrefix = "server ";

// Keeps the identity on one line with its fields apart.
std::string field(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // Control characters, tab and newline among them, become spaces, so tabs only separate
    // identity fields and newlines only end lines.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

// Field 22 of /proc/<pid>/stat: clock ticks from boot to the process's start. Fields are
// counted after the command name's closing parenthesis, as the name may hold spaces.
std::string startTime(std::uint32_t pid) {
  auto stat = readRegularFile(std::filesystem::path("/proc") / std::to_string(pid) / "stat", 4096);
  if (!stat.isOk()) return {};
  const std::string& text = stat.value();
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(text.substr(close + 1));
  std::string value;
  // After ')' the first token is field 3, so twenty reads leave field 22 in `value`.
  for (int index = 3; index <= 22; ++index) {
    if (!(fields >> value)) return {};
  }
  return value;
}

}  // namespace

NotificationMemory::NotificationMemory(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path NotificationMemory::defaultPath() {
  std::filesystem::path base = XdgDirs::runtimeDir();
  if (base.empty()) base = XdgDirs::stateHome();
  return base.empty() ? base : base / "quorvel" / "notifications";
}

std::string NotificationMemory::serverIdentity(const std::string& name, const std::string& version,
                                               std::uint32_t pid) {
  const std::string started = startTime(pid);
  // Without a start time there is no identity, and remember then keeps no ids.
  if (started.empty()) return {};
  return field(name) + "\t" + field(version) + "\t" + std::to_string(pid) + "\t" + started;
}

NotificationMemory::Record NotificationMemory::recall() const {
  if (file_.empty()) return {};
  auto text = readRegularFile(file_, kMaxFileBytes);
  if (!text.isOk()) return {};
  std::istringstream lines(text.value());
  std::string line;
  Record record;
  if (!std::getline(lines, line) || !line.starts_with(kServerPrefix)) return {};
  record.server = line.substr(kServerPrefix.size());
  while (std::getline(lines, line)) {
    const std::size_t space = line.find(' ');
    // A line must split at a first space after a non-empty key; any bad line discards the whole
    // record.
    if (space == 0 || space == std::string::npos) return {};
    std::uint32_t id = 0;
    const char* end = line.data() + line.size();
    const auto [rest, error] = std::from_chars(line.data() + space + 1, end, id);
    // The rest of the line must be exactly a non-zero decimal id.
    if (error != std::errc() || rest != end || id == 0) return {};
    record.ids[line.substr(0, space)] = id;
  }
  // A server line with no ids counts as no record.
  if (record.server.empty() || record.ids.empty()) return {};
  return record;
}

Status NotificationMemory::remember(const Record& record) const {
  if (file_.empty()) return Status();
  if (record.ids.empty() || record.server.empty()) {
    std::error_code error;
    // remove with an error code reports no error for a file that is already gone, so that case
    // returns Ok.
    std::filesystem::remove(file_, error);
    if (error) return Status(StatusCode::internal, "could not remove \"" + file_.string() + "\": " + error.message());
    return Status();
  }
  std::string text = std::string(kServerPrefix) + record.server + "\n";
  for (const auto& [key, id] : record.ids) text += field(key) + " " + std::to_string(id) + "\n";
  // The directory is created with mode 0700 and the file written with 0600. The atomic replace
  // lets a reader see either the old text or the new.
  QUORVEL_RETURN_IF_ERROR(createDirectories(file_.parent_path(), 0700));
  return writeFileAtomically(file_, text, 0600);
}

}  // namespace quorvel
