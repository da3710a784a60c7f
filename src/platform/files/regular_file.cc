/*
 * Opens a path as a regular file and reads it whole under a byte cap. openRegularFile opens
 * without blocking, adding O_NOFOLLOW when links are refused, checks the type through the
 * descriptor, then clears O_NONBLOCK. Both readRegularFile forms rewind to offset 0 and read to
 * EOF into a buffer that doubles in size, up to one byte past the cap.
 */
#include "platform/files/regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "platform/base/posix_error.h"
#include "platform/files/quoted_path.h"

namespace quorvel {
namespace {

// Names the file type shown in the not-a-regular-file message.
const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "directory";
  if (S_ISFIFO(mode)) return "FIFO";
  if (S_ISCHR(mode)) return "character device";
  if (S_ISBLK(mode)) return "block device";
  if (S_ISSOCK(mode)) return "socket";
  if (S_ISLNK(mode)) return "symbolic link";
  return "unknown kind";
}

}  // namespace

Result<UniqueFd> openRegularFile(const std::filesystem::path& path, SymlinkPolicy symlinks) {
  // O_NONBLOCK keeps open() of a FIFO without writer from hanging; it is cleared once the
  // descriptor is known to be a regular file.
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (symlinks == SymlinkPolicy::refuse) flags |= O_NOFOLLOW;
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd.isValid()) {
    // Saved first, because the lstat below may overwrite errno.
    const int err = errno;
    struct stat st {};
    // O_NOFOLLOW reports a final link as ELOOP, but ELOOP also comes from link loops in earlier
    // components. lstat confirms that the last component really is a link before the dedicated
    // message is given.
    if (err == ELOOP && symlinks == SymlinkPolicy::refuse && ::lstat(path.c_str(), &st) == 0 &&
        S_ISLNK(st.st_mode)) {
      return Status(StatusCode::failedPrecondition, internal::quotedPath(path) + " is a symbolic link");
    }
    return posixError("could not open " + internal::quotedPath(path), err);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return posixError("could not inspect " + internal::quotedPath(path), errno);
  if (!S_ISREG(st.st_mode)) {
    return Status(StatusCode::failedPrecondition,
                  internal::quotedPath(path) + " is not a regular file (" + kindOf(st.st_mode) + ")");
  }
  // Clears only O_NONBLOCK, so later reads of the regular file block normally. On failure, the
  // descriptor is closed as fd goes out of scope.
  const int current = ::fcntl(fd.get(), F_GETFL);
  if (current < 0 || ::fcntl(fd.get(), F_SETFL, current & ~O_NONBLOCK) != 0) {
    return posixError("could not prepare " + internal::quotedPath(path), errno);
  }
  return fd;
}

Result<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                                    SymlinkPolicy symlinks) {
  QUORVEL_ASSIGN_OR_RETURN(UniqueFd fd, openRegularFile(path, symlinks));
  return readRegularFile(fd, path, maxBytes);
}

Result<std::string> readRegularFile(const UniqueFd& fd, const std::filesystem::path& path,
                                    std::size_t maxBytes) {
  // Rewinds so that each call, including repeated rereads on one descriptor, starts at offset 0.
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) return posixError("could not read " + internal::quotedPath(path), errno);
  const auto tooLarge = [&] {
    return Status(StatusCode::resourceExhausted,
                  internal::quotedPath(path) + " is larger than " + std::to_string(maxBytes) + " bytes");
  };
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return posixError("could not inspect " + internal::quotedPath(path), errno);
  // A negative st_size is clamped to 0.
  const auto statSize = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
  // Refuses early when the reported size already exceeds the cap. A small or zero reported size is
  // not trusted, and the loop below decides.
  if (statSize > maxBytes) return tooLarge();

  // One byte past the cap tells a file at the cap from one that grew beyond it.
  const std::size_t limit =
      maxBytes == std::numeric_limits<std::size_t>::max() ? maxBytes : maxBytes + 1;
  std::string out;
  // Starts one byte past the reported size, at least 4096 bytes, never past limit. Example:
  // statSize 10000 with a 1 MiB cap gives 10001 bytes, so the EOF read fits without a resize.
  out.resize(std::min(limit, std::max<std::size_t>(statSize + 1, 4096)));
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) {
      // A full buffer at limit means at least maxBytes + 1 bytes were read, so the file is over
      // the cap.
      if (out.size() == limit) return tooLarge();
      out.resize(std::min(limit, out.size() * 2));
    }
    const ssize_t n = ::read(fd.get(), out.data() + used, out.size() - used);
    if (n < 0) {
      // An interrupted read is retried at the same position.
      if (errno == EINTR) continue;
      return posixError("could not read " + internal::quotedPath(path), errno);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  // Trims the unused tail of the buffer.
  out.resize(used);
  return out;
}

}  // namespace quorvel
