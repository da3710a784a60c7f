#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "platform/base/result.h"
#include "platform/hash/sha256.h"

namespace quorvel::codesign {

// SHA-256 digests of files, each kept for as long as its file keeps the identity it had when it
// was hashed: device, inode, size, modification and change time. Writing a file or renaming
// another over it changes that identity, and the change time cannot be set back by its owner.
// Thread-safe.
class FileDigestCache {
 public:
  // The digest of `file` (a regular file; a symbolic link as last component is refused).
  Result<Sha256Digest> sha256(const std::filesystem::path& file);
  // The digest of the regular file open as `fd`, kept under the name `file` it was opened by.
  Result<Sha256Digest> sha256(int fd, const std::filesystem::path& file);

 private:
  struct Identity {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    timespec changed;
  };
  struct Entry {
    Identity identity;
    Sha256Digest digest;
  };
  static bool same(const Identity& a, const Identity& b);

  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

}  // namespace quorvel::codesign
