/*
 * Takes a settled copy of a regular file, then later checks that the same file still holds those
 * bytes. read opens one descriptor with openRegularFile and rereads it with readRegularFile,
 * comparing each read and the fstat state around it with the previous one until a round sees
 * nothing move. stillAt reopens the path without following a link and compares identity, size and
 * bytes.
 */
#include "platform/files/file_snapshot.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/base/posix_error.h"
#include "platform/base/unique_fd.h"

namespace quorvel {
namespace {

// The number of rereads after the first read before giving up, so at most nine reads of the file
// are made.
constexpr int kRounds = 8;

// Compares device and inode, size, and both timestamps to the nanosecond.
bool sameState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

Result<FileSnapshot> FileSnapshot::read(const std::filesystem::path& path, std::size_t maxBytes,
                                        SymlinkPolicy symlinks) {
  QUORVEL_ASSIGN_OR_RETURN(UniqueFd fd, openRegularFile(path, symlinks));
  struct stat before {};
  if (::fstat(fd.get(), &before) != 0) return posixError("could not inspect \"" + path.string() + "\"", errno);
  QUORVEL_ASSIGN_OR_RETURN(std::string previous, readRegularFile(fd, path, maxBytes));
  for (int round = 0; round < kRounds; ++round) {
    QUORVEL_ASSIGN_OR_RETURN(std::string bytes, readRegularFile(fd, path, maxBytes));
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0) return posixError("could not inspect \"" + path.string() + "\"", errno);
    // Both tests are needed. Equal bytes alone could miss a write that finished between the two
    // fstat calls, and equal state alone misses a write within one clock tick.
    if (bytes == previous && sameState(before, after)) {
      // Keeps only the permission bits; the file type bits are dropped.
      return FileSnapshot{after.st_dev, after.st_ino, static_cast<mode_t>(after.st_mode & 07777), std::move(bytes)};
    }
    previous = std::move(bytes);
    before = after;
  }
  return Status(StatusCode::unavailable, "\"" + path.string() + "\" kept changing while it was read");
}

bool FileSnapshot::stillAt(const std::filesystem::path& path) const {
  auto fd = openRegularFile(path, SymlinkPolicy::refuse);
  if (!fd.isOk()) return false;
  struct stat st {};
  // A differing size answers false without reading. An equal size still needs the byte comparison,
  // because a same-size rewrite keeps device, inode and size.
  if (::fstat(fd.value().get(), &st) != 0 || st.st_dev != device || st.st_ino != inode ||
      static_cast<std::size_t>(st.st_size) != bytes.size()) {
    return false;
  }
  auto now = readRegularFile(fd.value(), path, bytes.size());
  return now.isOk() && now.value() == bytes;
}

}  // namespace quorvel
