/*
 * Reads the XDG folder variables afresh on every call. A value is used only if it begins with '/'.
 * The home folders fall back to a fixed subfolder of an absolute $HOME, and dataDirs puts the data
 * home ahead of the entries split from $XDG_DATA_DIRS.
 */
#include "platform/desktop/xdg_dirs.h"

#include <cstdlib>
#include <string_view>

namespace quorvel {
namespace {

std::filesystem::path absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

// An unset or relative HOME gives an empty path, never a relative one.
std::filesystem::path homeOr(const char* variable, const char* underHome) {
  std::filesystem::path path = absoluteVariable(variable);
  if (!path.empty()) return path;
  const std::filesystem::path home = absoluteVariable("HOME");
  return home.empty() ? home : home / underHome;
}

}  // namespace

std::filesystem::path XdgDirs::configHome() { return homeOr("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path XdgDirs::dataHome() { return homeOr("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path XdgDirs::stateHome() { return homeOr("XDG_STATE_HOME", ".local/state"); }

std::filesystem::path XdgDirs::runtimeDir() { return absoluteVariable("XDG_RUNTIME_DIR"); }

std::vector<std::filesystem::path> XdgDirs::dataDirs() {
  std::vector<std::filesystem::path> dirs;
  if (auto home = dataHome(); !home.empty()) dirs.push_back(home);
  const char* value = std::getenv("XDG_DATA_DIRS");
  // An empty variable counts as unset. Empty and relative entries are skipped, so
  // ":/opt/share:share" yields only /opt/share after the data home.
  std::string_view list = value != nullptr && value[0] != '\0' ? value : "/usr/local/share:/usr/share";
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    const std::string_view dir = list.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') dirs.emplace_back(dir);
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  return dirs;
}

}  // namespace quorvel
