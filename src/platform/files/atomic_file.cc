#include "platform/files/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/base/posix_error.h"
#include "platform/base/result.h"
#include "platform/base/unique_fd.h"
#include "platform/files/quoted_path.h"

namespace quorvel {
namespace {

std::function<void()>& afterCheckHook() {
  static std::function<void()> hook;
  return hook;
}

Status writeAll(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return posixError("write", errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return Status::ok();
}

// Writes, syncs and closes the temporary file; the caller unlinks it on failure.
Result<bool> fillTemporary(UniqueFd fd, std::span<const std::byte> bytes, mode_t mode) {
  if (::fchmod(fd.get(), mode) != 0) return posixError("fchmod", errno);
  QUORVEL_RETURN_IF_ERROR(writeAll(fd.get(), bytes));
  if (::fsync(fd.get()) != 0) return posixError("fsync", errno);
  // close() can report a deferred write error (NFS), so its result counts.
  if (::close(fd.release()) != 0) return posixError("close", errno);
  return true;
}

// Fills a temporary file beside `path`, then lets `commit` move it into place; it answers
// whether it did. The temporary file is removed whenever it was not moved, unless `commit`
// cleared its name because what stands there now is not the app's to remove.
Result<bool> writeBeside(const std::filesystem::path& path, std::span<const std::byte> bytes, mode_t mode,
                         const std::function<Result<bool>(std::string& temporary)>& commit) {
  if (!path.has_filename()) {
    return Status(StatusCode::invalidArgument, "cannot write " + internal::quotedPath(path) + ": not a file name");
  }
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.isValid()) return posixError("could not create a temporary file for " + internal::quotedPath(path), errno);

  Result<bool> moved = fillTemporary(std::move(fd), bytes, mode);
  if (moved.isOk()) moved = commit(temporary);
  if ((!moved.isOk() || !moved.value()) && !temporary.empty()) ::unlink(temporary.c_str());
  if (!moved.isOk()) {
    return Status(moved.status().code(),
                  "could not write " + internal::quotedPath(path) + ": " + moved.status().message());
  }
  if (!moved.value()) return false;

  // Without syncing the folder the rename itself may not survive a crash.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.isValid() || ::fsync(dir.get()) != 0) {
    return posixError("wrote " + internal::quotedPath(path) + " but could not sync its folder", errno);
  }
  return true;
}

Result<bool> renameOver(const std::string& temporary, const std::filesystem::path& path) {
  if (::rename(temporary.c_str(), path.c_str()) != 0) return posixError("rename", errno);
  return true;
}

// Moves `temporary` to `path` only while nothing stands there.
Result<bool> renameIfFree(const std::string& temporary, const std::filesystem::path& path) {
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL) return posixError("rename", errno);
  // The filesystem has no such rename; a hard link fails just as atomically when the name is taken.
  if (::link(temporary.c_str(), path.c_str()) != 0) {
    if (errno == EEXIST) return false;
    return posixError("link", errno);
  }
  ::unlink(temporary.c_str());
  return true;
}

// Moves `temporary` to `path` while `path` is still what `replacing` read. The two names are
// swapped rather than one renamed over the other, so the replaced file keeps a name until it is
// checked again: a writer that opened it after the first check wrote into it, and it gets its
// name back.
Result<bool> swapIfUnchanged(std::string& temporary, const std::filesystem::path& path,
                             const FileSnapshot& replacing, UniqueFd* replaced) {
  if (!replacing.stillAt(path)) return false;
  // Held from before the swap, so that it is the replaced file whatever happens to its names.
  UniqueFd held(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!held.isValid() || ::fstat(held.get(), &st) != 0 || st.st_dev != replacing.device ||
      st.st_ino != replacing.inode) {
    return false;
  }
  if (afterCheckHook()) afterCheckHook()();
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL) return posixError("rename", errno);
    QUORVEL_ASSIGN_OR_RETURN(const bool moved, renameOver(temporary, path));  // the filesystem cannot swap names
    if (replaced) *replaced = std::move(held);
    return moved;
  }
  // `temporary` names the replaced file now.
  if (replacing.stillAt(temporary)) {
    ::unlink(temporary.c_str());
    if (replaced) *replaced = std::move(held);
    return true;
  }
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) return false;
  const int error = errno;
  const std::string kept = std::exchange(temporary, {});
  return posixError(internal::quotedPath(path) + " was written to while it was replaced; what was written is kept as " +
                        internal::quotedPath(kept),
                    error);
}

}  // namespace

Status writeFileAtomically(const std::filesystem::path& path, std::span<const std::byte> bytes,
                           mode_t mode) {
  const auto written =
      writeBeside(path, bytes, mode, [&](std::string& temporary) { return renameOver(temporary, path); });
  return written.isOk() ? Status::ok() : written.status();
}

Result<bool> replaceFileAtomically(const std::filesystem::path& path, std::string_view text, mode_t mode,
                                   const FileSnapshot* replacing, UniqueFd* replaced) {
  return writeBeside(path, std::as_bytes(std::span(text.data(), text.size())), mode,
                     [&](std::string& temporary) -> Result<bool> {
                       if (!replacing) return renameIfFree(temporary, path);
                       // As late as can be: whatever changed the file until now is not lost.
                       return swapIfUnchanged(temporary, path, *replacing, replaced);
                     });
}

Status writeFileAtomically(const std::filesystem::path& path, std::string_view text, mode_t mode) {
  return writeFileAtomically(path, std::as_bytes(std::span(text.data(), text.size())), mode);
}

void internal::setAfterCheckForTesting(std::function<void()> hook) { afterCheckHook() = std::move(hook); }

}  // namespace quorvel
