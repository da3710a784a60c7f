#include "platform/files/directories.h"

#include <errno.h>
#include <sys/stat.h>

#include <string>

#include "platform/base/posix_error.h"

namespace quorvel {

Status createDirectories(const std::filesystem::path& path, mode_t mode) {
  if (path.empty()) return Status(StatusCode::invalidArgument, "cannot create a folder with an empty path");
  std::filesystem::path current;
  for (const auto& part : path.lexically_normal()) {
    current /= part;
    // Root, empty, dot and dot-dot parts are only appended, not created. For "/a/b", mkdir runs on
    // "/a" and then on "/a/b".
    if (part.empty() || part == "." || part == ".." || part == current.root_path()) continue;
    if (::mkdir(current.c_str(), mode) == 0) continue;
    const int err = errno;
    struct stat st {};
    // stat follows symbolic links, so a link to a folder is accepted as a folder.
    if (err == EEXIST && ::stat(current.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      return Status(StatusCode::failedPrecondition,
                    "could not create \"" + path.string() + "\": \"" + current.string() +
                        "\" exists and is not a folder");
    }
    return posixError("could not create \"" + current.string() + "\"", err);
  }
  return Status::ok();
}

}  // namespace quorvel
