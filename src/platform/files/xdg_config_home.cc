/*
 * Finds the user's configuration folder. It uses $XDG_CONFIG_HOME when that is absolute, otherwise
 * .config under $HOME when that is absolute, otherwise .config under the password-database home.
 * It fails when none of these gives an absolute path.
 */
#include "platform/files/xdg_config_home.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Null and empty values fail this test, so an unset or empty variable falls through just like a
// relative one.
bool isAbsolute(const char* value) { return value != nullptr && value[0] == '/'; }

std::filesystem::path passwordHome() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no fixed limit; a 16384-byte buffer is used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || !isAbsolute(found->pw_dir)) {
    return {};
  }
  return found->pw_dir;
}

}  // namespace

Result<std::filesystem::path> xdgConfigHome() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); isAbsolute(xdg)) return std::filesystem::path(xdg);
  std::filesystem::path home;
  if (const char* env = std::getenv("HOME"); isAbsolute(env)) {
    home = env;
  } else {
    home = passwordHome();
  }
  if (home.empty()) {
    return Status(StatusCode::failedPrecondition,
                  "no home folder: HOME is not an absolute path and the user has no password entry");
  }
  return home / ".config";
}

}  // namespace quorvel
