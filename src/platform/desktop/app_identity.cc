/*
 * Maps a window to a desktop-file ID by trying, in a fixed order, the window's GTK id, its
 * WM_CLASS names, and then facts about its process under procRoot_. resolve takes one snapshot of
 * the catalog and passes that same index to every later step, so all of them look at the same
 * entries. The process steps read `.flatpak-info` and `cgroup` with a 64 KiB cap and then follow
 * the `exe` link. The executable match canonicalizes paths, so symlinked launchers and binaries
 * compare equal.
 */
#include "platform/desktop/app_identity.h"

#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include <QString>

#include "platform/desktop/desktop_exec.h"
#include "platform/files/regular_file.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxProcFileBytes = 64 * 1024;

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  // An empty `a` never matches, so an entry without StartupWMClass is never picked for an empty
  // WM_CLASS. Comparing through QString lets the case folding cover non-ASCII letters too.
  return !a.empty() && QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
                               .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())),
                                        Qt::CaseInsensitive) == 0;
}

// systemd writes a '-' inside a name as "\x2d".
std::string unescapeUnitName(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Needs a backslash, an x and two hex digits inside the name, so "foo\x2dbar" becomes
    // "foo-bar". A zero or malformed escape is copied as it stands.
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      const std::string hex(name.substr(i + 2, 2));
      char* end = nullptr;
      const long value = std::strtol(hex.c_str(), &end, 16);
      if (end == hex.c_str() + 2 && value > 0) {
        out += static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    out += name[i];
  }
  return out;
}

fs::path canonicalOrEmpty(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  return error ? fs::path() : canonical;
}

}  // namespace

std::optional<std::string> AppIdentity::resolve(const WindowFacts& facts) const {
  // A valid GTK id wins outright, even when no installed entry has it.
  if (DesktopEntry::isValidId(facts.gtkApplicationId)) return facts.gtkApplicationId;
  const auto index = catalog_->current();
  if (auto id = fromWmClass(*index, facts)) return id;
  if (facts.pid > 0) return fromProcess(*index, facts.pid);
  return std::nullopt;
}

std::optional<std::string> AppIdentity::fromWmClass(const DesktopEntryIndex& index, const WindowFacts& facts) {
  // In each pass the class name is tried before the instance name.
  const std::string_view names[] = {facts.wmClassClass, facts.wmClassInstance};
  for (std::string_view name : names) {
    for (const DesktopEntry& entry : index.entries()) {
      if (equalIgnoringCase(entry.startupWMClass, name)) return entry.id;
    }
  }
  // Entry IDs are compared only after no StartupWMClass matched either name, so an explicit
  // StartupWMClass beats an ID that merely looks alike.
  for (std::string_view name : names) {
    for (const DesktopEntry& entry : index.entries()) {
      if (equalIgnoringCase(entry.id, name)) return entry.id;
    }
  }
  return std::nullopt;
}

std::optional<std::string> AppIdentity::fromProcess(const DesktopEntryIndex& index, pid_t pid) const {
  const fs::path process = procRoot_ / std::to_string(pid);
  // Inside a Flatpak sandbox the `[Application]` name is the app ID. A missing or invalid name
  // falls through to the cgroup.
  if (Result<std::string> info = readRegularFile(process / "root/.flatpak-info", kMaxProcFileBytes, SymlinkPolicy::follow);
      info.isOk()) {
    const auto keys = DesktopEntry::parseGroup(*info, "Application");
    if (auto name = keys.find("name"); name != keys.end() && DesktopEntry::isValidId(name->second)) return name->second;
  }
  if (Result<std::string> cgroup = readRegularFile(process / "cgroup", kMaxProcFileBytes); cgroup.isOk()) {
    std::string_view text = *cgroup;
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      // Each line is tried in turn, and within a line the components are tried from the end. For
      // `0::/user.slice/…/app.slice/app-org.foo.Bar-42.scope` this yields org.foo.Bar before
      // app.slice is reached. The leading `0::` never starts with app-.
      std::string_view path = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      // The innermost unit is the last component that names an app.
      while (!path.empty()) {
        const std::size_t slash = path.rfind('/');
        const std::string_view unit = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (auto id = fromUnitName(index, unit)) return id;
        path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
      }
    }
  }
  std::error_code error;
  fs::path executable = fs::read_symlink(process / "exe", error);
  if (error) return std::nullopt;
  std::string exe = executable.string();
  // The kernel adds " (deleted)" (10 characters) to the link of a removed executable. Stripping it
  // lets a binary that was replaced at the same path still match.
  if (exe.ends_with(" (deleted)")) exe.resize(exe.size() - 10);
  return fromExecutable(index, exe);
}

std::optional<std::string> AppIdentity::idFromUnitName(std::string_view unit) const {
  return fromUnitName(*catalog_->current(), unit);
}

std::optional<std::string> AppIdentity::fromUnitName(const DesktopEntryIndex& index, std::string_view unit) {
  if (!unit.starts_with("app-")) return std::nullopt;
  std::string_view rest = unit.substr(4);
  if (rest.ends_with(".scope")) {
    rest.remove_suffix(6);
    // The last dash of a scope ends the ID part, so app-gnome-org.foo.Bar-1234.scope leaves
    // gnome-org.foo.Bar.
    const std::size_t dash = rest.rfind('-');
    if (dash == std::string_view::npos) return std::nullopt;
    rest = rest.substr(0, dash);
  } else if (rest.ends_with(".service")) {
    rest.remove_suffix(8);
    rest = rest.substr(0, rest.find('@'));
  } else {
    return std::nullopt;
  }
  // The first raw dash separates a launcher. Escaped dashes are still "\x2d" here, so they cannot
  // split an ID. For gnome-org.foo.Bar, whole is gnome-org.foo.Bar and afterLauncher is
  // org.foo.Bar.
  const std::size_t dash = rest.find('-');
  const std::string whole = unescapeUnitName(rest);
  const std::string afterLauncher = dash == std::string_view::npos ? std::string() : unescapeUnitName(rest.substr(dash + 1));
  for (const std::string& id : {whole, afterLauncher}) {
    if (!id.empty() && index.find(id) != nullptr) return id;
  }
  // With no installed match, the launcher-stripped name is preferred when there is one. Nothing is
  // returned when the chosen name is no valid ID.
  const std::string& guess = afterLauncher.empty() ? whole : afterLauncher;
  return DesktopEntry::isValidId(guess) ? std::optional<std::string>(guess) : std::nullopt;
}

std::optional<std::string> AppIdentity::fromExecutable(const DesktopEntryIndex& index, const fs::path& executable) {
  const fs::path wanted = canonicalOrEmpty(executable);
  if (wanted.empty()) return std::nullopt;
  std::vector<fs::path> searchPath;
  const char* pathVariable = std::getenv("PATH");
  // Only absolute PATH entries are kept, so an empty or relative entry never makes the match
  // depend on the current folder.
  for (std::string_view list = pathVariable != nullptr ? pathVariable : ""; !list.empty();) {
    const std::size_t colon = list.find(':');
    if (const std::string_view dir = list.substr(0, colon); !dir.empty() && dir.front() == '/') searchPath.emplace_back(dir);
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  for (const DesktopEntry& entry : index.entries()) {
    std::string program = entry.tryExec;
    if (program.empty()) {
      const auto args = desktopExecArguments(entry.exec);
      if (!args) continue;
      program = args->front();
    }
    // A program containing a slash must be an absolute path. A bare name is resolved in each PATH
    // folder, and the first entry whose file resolves to the executable wins.
    if (program.find('/') != std::string::npos) {
      if (fs::path(program).is_absolute() && canonicalOrEmpty(program) == wanted) return entry.id;
      continue;
    }
    for (const fs::path& dir : searchPath) {
      if (canonicalOrEmpty(dir / program) == wanted) return entry.id;
    }
  }
  return std::nullopt;
}

}  // namespace quorvel
