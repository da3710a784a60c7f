#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/base/result.h"
#include "platform/files/regular_file.h"

namespace quorvel {

// What one settled read saw of a regular file: its bytes and the file they came from, so that a
// writer can tell, right before it replaces the file, whether anyone changed it since.
struct FileSnapshot {
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;  // permission bits
  std::string bytes;

  // Reads the regular file at `path` (errors as `readRegularFile`) until two reads in a row give
  // the same bytes from a file whose size and times did not move between them, so a file that is
  // being written meanwhile is read again. Gives up with unavailable ("\"<path>\" kept changing
  // while it was read") after a few rounds.
  static Result<FileSnapshot> read(const std::filesystem::path& path, std::size_t maxBytes,
                                   SymlinkPolicy symlinks = SymlinkPolicy::refuse);

  // Whether `path` (not followed when it is a link) is still this file with these very bytes.
  // Times are not trusted for this: a write in the same clock tick leaves them as they were.
  bool stillAt(const std::filesystem::path& path) const;
};

}  // namespace quorvel
