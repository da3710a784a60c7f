#include "platform/files/file_event_watch.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/base/posix_error.h"

namespace quorvel {

Result<FileEventWatch> FileEventWatch::open(const std::filesystem::path& path) {
  UniqueFd file(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!file.isValid()) return posixError("could not open \"" + path.string() + "\"", errno);
  UniqueFd events(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!events.isValid()) return posixError("inotify_init1", errno);
  // Through the open descriptor, so the watch is on the very file opened above.
  const std::string self = "/proc/self/fd/" + std::to_string(file.get());
  const uint32_t mask = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
  if (::inotify_add_watch(events.get(), self.c_str(), mask) < 0) {
    return posixError("could not watch \"" + path.string() + "\"", errno);
  }
  // The name as well: a link, a folder or a file put in the file's place says nothing to the
  // file watched above.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const uint32_t names =
      IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_MODIFY | IN_CLOSE_WRITE | IN_ONLYDIR;
  const int folderWatch = ::inotify_add_watch(events.get(), folder.c_str(), names);
  if (folderWatch < 0) return posixError("could not watch \"" + folder.string() + "\"", errno);
  return FileEventWatch(std::move(events), std::move(file), folderWatch, path.filename().string());
}

Result<FileEventWatch> FileEventWatch::open(int descriptor) {
  const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
  UniqueFd file(::open(self.c_str(), O_PATH | O_CLOEXEC));
  if (!file.isValid()) return posixError("could not open descriptor " + std::to_string(descriptor), errno);
  UniqueFd events(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!events.isValid()) return posixError("inotify_init1", errno);
  if (::inotify_add_watch(events.get(), self.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB) < 0) {
    return posixError("could not watch descriptor " + std::to_string(descriptor), errno);
  }
  return FileEventWatch(std::move(events), std::move(file), -1, {});
}

FileEvents FileEventWatch::takeEvents() {
  FileEvents out;
  bool attributes = false;
  alignas(struct inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(events_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EAGAIN: nothing more waiting
    for (ssize_t at = 0; at < n;) {
      struct inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;  // NUL-padded
      at += static_cast<ssize_t>(sizeof event + event.len);
      if (event.wd == folderWatch_) {
        if (event.len == 0 || name_ != name) continue;
        // The name holds another file now, or the file went elsewhere.
        if (event.mask & (IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM)) out.renamed = true;
        if (event.mask & IN_DELETE) out.deleted = true;
        // Also what is written to a file put there since (not through a link, though).
        if (event.mask & (IN_ATTRIB | IN_MODIFY | IN_CLOSE_WRITE)) out.written = true;
        if (event.mask & IN_CLOSE_WRITE) out.closed = true;
        continue;
      }
      if (event.mask & (IN_MODIFY | IN_CLOSE_WRITE)) out.written = true;
      if (event.mask & IN_CLOSE_WRITE) out.closed = true;
      if (event.mask & (IN_DELETE_SELF | IN_IGNORED)) out.deleted = true;
      if (event.mask & IN_MOVE_SELF) out.renamed = true;
      if (event.mask & IN_ATTRIB) attributes = true;
    }
  }
  if (attributes) {
    // A changed link count is the unlink (or the rename over it) while the file is held open; a
    // file watched without a name has none left to lose.
    struct stat st {};
    if (folderWatch_ >= 0 && ::fstat(file_.get(), &st) == 0 && st.st_nlink == 0) {
      out.deleted = true;
    } else {
      out.written = true;
    }
  }
  return out;
}

}  // namespace quorvel
