#include "platform/files/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/base/posix_error.h"
#include "platform/base/result.h"
#include "platform/base/unique_fd.h"

namespace quorvel {
namespace {

std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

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
Status fillTemporary(UniqueFd fd, std::span<const std::byte> bytes, mode_t mode) {
  if (::fchmod(fd.get(), mode) != 0) return posixError("fchmod", errno);
  QUORVEL_RETURN_IF_ERROR(writeAll(fd.get(), bytes));
  if (::fsync(fd.get()) != 0) return posixError("fsync", errno);
  // close() can report a deferred write error (NFS), so its result counts.
  if (::close(fd.release()) != 0) return posixError("close", errno);
  return Status::ok();
}

}  // namespace

Status writeFileAtomically(const std::filesystem::path& path, std::span<const std::byte> bytes,
                           mode_t mode) {
  if (!path.has_filename()) {
    return Status(StatusCode::invalidArgument, "cannot write " + quoted(path) + ": not a file name");
  }
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.isValid()) return posixError("could not create a temporary file for " + quoted(path), errno);

  Status status = fillTemporary(std::move(fd), bytes, mode);
  if (status.isOk() && ::rename(temporary.c_str(), path.c_str()) != 0) {
    status = posixError("rename", errno);
  }
  if (!status.isOk()) {
    ::unlink(temporary.c_str());
    return Status(status.code(), "could not write " + quoted(path) + ": " + status.message());
  }

  // Without syncing the folder the rename itself may not survive a crash.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.isValid() || ::fsync(dir.get()) != 0) {
    return posixError("wrote " + quoted(path) + " but could not sync its folder", errno);
  }
  return Status::ok();
}

Status writeFileAtomically(const std::filesystem::path& path, std::string_view text, mode_t mode) {
  return writeFileAtomically(path, std::as_bytes(std::span(text.data(), text.size())), mode);
}

}  // namespace quorvel
