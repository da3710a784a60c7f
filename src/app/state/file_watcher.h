#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/files/file_event_watch.h"

namespace quorvel {

// Watches single files for the app, delivering their events on the GUI thread. Real code uses
// InotifyFileWatcher; tests fire events by hand.
class FileWatcher {
 public:
  // One active watch; it ends, and its handler is dropped, when the object goes.
  class Watch {
   public:
    virtual ~Watch() = default;
  };
  using Handler = std::function<void(const FileEvents&)>;

  virtual ~FileWatcher() = default;

  // Watches the file now at `path`; null when it cannot be opened (missing, for one).
  virtual std::unique_ptr<Watch> watch(const std::filesystem::path& path, Handler handler) = 0;
  // Watches the file open at `descriptor`, which may have no name any more, for what is written
  // to it and its closing; null when it cannot be watched. The descriptor stays the caller's.
  virtual std::unique_ptr<Watch> watchOpenFile(int descriptor, Handler handler) = 0;
};

}  // namespace quorvel
