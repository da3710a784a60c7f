#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/base/result.h"
#include "platform/base/unique_fd.h"

namespace quorvel {

// Whether the last path component may be a symbolic link. Refusing is the default: a link
// placed where a file is expected is never followed unless the caller allows it (a user's own
// config file may be a link into a dotfiles folder). Links in earlier components are followed.
enum class SymlinkPolicy { refuse, follow };

// Opens `path` read-only (close-on-exec) and checks through the descriptor that it is a regular
// file. A FIFO or device is refused without blocking and without being read. Errors name the
// path: "\"<path>\" is a symbolic link", "\"<path>\" is not a regular file (directory)", or
// "could not open \"<path>\": <reason>".
Result<UniqueFd> openRegularFile(const std::filesystem::path& path,
                                 SymlinkPolicy symlinks = SymlinkPolicy::refuse);

// Reads the whole regular file at `path` when it holds at most `maxBytes` bytes. A larger file
// (also one that grows while being read) is refused with resourceExhausted:
// "\"<path>\" is larger than <maxBytes> bytes". Does not trust st_size, so files that report
// size 0 (as in /proc) are read to their end.
Result<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                                    SymlinkPolicy symlinks = SymlinkPolicy::refuse);

// The same, from the start of a descriptor `openRegularFile` gave for `path` (named in errors).
Result<std::string> readRegularFile(const UniqueFd& fd, const std::filesystem::path& path,
                                    std::size_t maxBytes);

}  // namespace quorvel
