/*
 * Reads one desktop entry. The file is loaded with a size cap and checked to be UTF-8, then
 * parseGroup splits out the keys of one group. The wanted keys are copied into a DesktopEntry with
 * string escapes undone, except for Exec. isValidId decides which desktop-file IDs the rest of the
 * app accepts.
 */
#include "platform/desktop/desktop_entry.h"

#include <QByteArray>
#include <QString>

#include "platform/desktop/desktop_exec.h"
#include "platform/files/regular_file.h"

namespace quorvel {
namespace {

// Strips spaces and tabs at both ends, plus a trailing '\r', so files with CRLF line ends parse
// like LF ones.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::map<std::string, std::string, std::less<>> DesktopEntry::parseGroup(std::string_view text, std::string_view group) {
  std::map<std::string, std::string, std::less<>> keys;
  bool inGroup = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    // The last line may lack a '\n'; the whole remainder is then this line, and the loop ends
    // after it.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // A header switches groups only on an exact match: "[Desktop Entry Extra]" or "[Desktop
      // Entry] x" leaves inGroup false.
      inGroup = line.size() == group.size() + 2 && line.back() == ']' && line.substr(1, group.size()) == group;
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!inGroup || equals == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, equals));
    if (key.empty()) continue;
    // emplace keeps an existing key, so the first of repeated keys wins. Both sides of '=' are
    // trimmed, so "Name = Foo" gives Name → "Foo".
    keys.emplace(std::string(key), std::string(trim(line.substr(equals + 1))));
  }
  return keys;
}

Result<DesktopEntry> DesktopEntry::read(const std::filesystem::path& path, std::string id) {
  QUORVEL_ASSIGN_OR_RETURN(const std::string text, readRegularFile(path, kMaxBytes, SymlinkPolicy::follow));
  const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
  // A round trip through QString replaces invalid sequences, so bytes that differ afterwards were
  // not valid UTF-8.
  if (QString::fromUtf8(bytes).toUtf8() != bytes) {
    return Status(StatusCode::dataLoss, "\"" + path.string() + "\" is not UTF-8");
  }
  const auto keys = parseGroup(text);
  auto value = [&](std::string_view key) {
    auto it = keys.find(key);
    return it == keys.end() ? std::string() : unescapeDesktopValue(it->second);
  };
  DesktopEntry entry;
  entry.id = std::move(id);
  entry.path = path;
  entry.type = value("Type");
  entry.name = value("Name");
  entry.icon = value("Icon");
  entry.startupWMClass = value("StartupWMClass");
  // Exec stays as written, escapes included, because desktopExecArguments undoes them itself.
  if (auto exec = keys.find("Exec"); exec != keys.end()) entry.exec = exec->second;
  entry.tryExec = value("TryExec");
  // Only the exact value "true" counts; "True" or "1" reads as false.
  entry.noDisplay = value("NoDisplay") == "true";
  entry.hidden = value("Hidden") == "true";
  return entry;
}

bool DesktopEntry::isValidId(std::string_view id) {
  if (id.empty() || id.size() > 255) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum && (i == 0 || (c != '.' && c != '_' && c != '-'))) return false;
  }
  return true;
}

}  // namespace quorvel
