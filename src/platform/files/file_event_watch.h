#pragma once

#include <filesystem>
#include <string>

#include "platform/base/result.h"
#include "platform/base/unique_fd.h"

namespace quorvel {

// What happened to a watched file since the last look.
struct FileEvents {
  bool written = false;  // its content changed or it grew
  bool deleted = false;  // its last link is gone: deleted, or replaced by a rename over it
  bool renamed = false;  // the file itself was moved
  bool closed = false;   // a writer closed it; with `written` alone one may still be writing
  bool any() const { return written || deleted || renamed || closed; }
  friend bool operator==(const FileEvents&, const FileEvents&) = default;
};

// An inotify watch on one file, held on the file that stood at the path when the watch was
// opened (through a link, the link's target), and on the path's name in its folder: anything
// put at that name later (a file, a link, a folder) shows as a rename, its removal as a delete,
// and writes to a file there as writes (through a link only once the watch is opened again). The file is also kept open
// (O_PATH, like an event-only descriptor), so a deletion shows as its link count dropping to 0.
// Move-only; the watch ends when the object goes.
class FileEventWatch {
 public:
  // Fails when nothing can be opened at `path` (a symbolic link is followed).
  static Result<FileEventWatch> open(const std::filesystem::path& path);
  // The file open at `descriptor` alone, which may have no name any more: what is written to it
  // and its closing by a writer. The descriptor stays the caller's.
  static Result<FileEventWatch> open(int descriptor);

  FileEventWatch(FileEventWatch&&) noexcept = default;
  FileEventWatch& operator=(FileEventWatch&&) noexcept = default;

  // Readable while events are waiting; for a poll loop or a socket notifier.
  int descriptor() const { return events_.get(); }
  // Reads every waiting event without blocking; nothing set when none was waiting.
  FileEvents takeEvents();

 private:
  FileEventWatch(UniqueFd events, UniqueFd file, int folderWatch, std::string name)
      : events_(std::move(events)), file_(std::move(file)), folderWatch_(folderWatch), name_(std::move(name)) {}

  UniqueFd events_;  // the inotify instance, one per watch, so no stale event outlives it
  UniqueFd file_;
  int folderWatch_;  // -1: no name is watched
  std::string name_;
};

}  // namespace quorvel
