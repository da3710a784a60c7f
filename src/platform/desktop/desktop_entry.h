#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace quorvel {

// What the app reads of one installed desktop entry (Desktop Entry Specification 1.5). Values
// are unescaped except `exec`; nothing from an entry is ever run.
struct DesktopEntry {
  // Files larger than this are not desktop entries anyone wrote by hand; they are refused.
  static constexpr std::size_t kMaxBytes = 64 * 1024;

  std::string id;  // the desktop-file ID
  std::filesystem::path path;
  std::string type;
  std::string name;  // empty when the entry has none (it then shows as its ID)
  std::string icon;
  std::string startupWMClass;
  std::string exec;  // as written, quoting kept (see desktopExecArguments)
  std::string tryExec;
  bool noDisplay = false;
  bool hidden = false;

  // The keys of the group `group` of a key file, values as written (string escapes still in
  // them); the first of repeated keys wins. Lines that are not keys, and other groups, are
  // skipped.
  static std::map<std::string, std::string, std::less<>> parseGroup(std::string_view text,
                                                                    std::string_view group = "Desktop Entry");

  // Reads the entry at `path` (a regular file of at most kMaxBytes, links followed) under the
  // ID `id`. Fails for an unreadable, oversized or non-UTF-8 file.
  static Result<DesktopEntry> read(const std::filesystem::path& path, std::string id);

  // A desktop-file ID the app accepts: 1 to 255 of [A-Za-z0-9._-], starting with a letter or
  // digit, so it is safe as a file name, a bus name's base and a systemd unit name.
  static bool isValidId(std::string_view id);
};

}  // namespace quorvel
