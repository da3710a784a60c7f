/*
 * Caches SHA-256 digests of files by path string. A digest is reused while the open file's device,
 * inode, size, modification time and change time all match those seen when it was stored. Each
 * hash stats the descriptor before and after reading, and the mutex is held only around map
 * access, never during hashing.
 */
#include "platform/codesign/file_digest_cache.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/base/posix_error.h"
#include "platform/files/regular_file.h"

namespace quorvel::codesign {
namespace {

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

bool FileDigestCache::same(const Identity& a, const Identity& b) {
  // Both timestamps are compared down to the nanosecond; a rewrite that restores the old mtime
  // still changes ctime.
  return a.device == b.device && a.inode == b.inode && a.size == b.size && sameTime(a.modified, b.modified) &&
         sameTime(a.changed, b.changed);
}

Result<Sha256Digest> FileDigestCache::sha256(const std::filesystem::path& file) {
  QUORVEL_ASSIGN_OR_RETURN(const UniqueFd fd, openRegularFile(file));
  return sha256(fd.get(), file);
}

Result<Sha256Digest> FileDigestCache::sha256(int fd, const std::filesystem::path& file) {
  const auto identify = [fd, &file]() -> Result<Identity> {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return posixError("could not inspect \"" + file.string() + "\"", errno);
    return Identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  };
  QUORVEL_ASSIGN_OR_RETURN(const Identity before, identify());
  {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(file.string());
    // A file replaced at the same path differs in inode or times, so the stale entry is not used.
    if (found != entries_.end() && same(found->second.identity, before)) return found->second.digest;
  }
  QUORVEL_ASSIGN_OR_RETURN(const Sha256Digest digest, sha256OfFile(fd));
  QUORVEL_ASSIGN_OR_RETURN(const Identity after, identify());
  // A file written while it was read keeps no digest.
  std::lock_guard lock(mutex_);
  // If the identity changed during the read, the digest is still returned but not kept, so the
  // next call hashes again.
  if (same(before, after)) {
    entries_.insert_or_assign(file.string(), Entry{after, digest});
  } else {
    entries_.erase(file.string());
  }
  return digest;
}

}  // namespace quorvel::codesign
