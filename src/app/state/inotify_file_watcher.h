#pragma once

#include "app/state/file_watcher.h"

namespace quorvel {

// The real FileWatcher: an inotify watch per file, read when a socket notifier on the GUI
// thread's loop says events are waiting.
class InotifyFileWatcher final : public FileWatcher {
 public:
  std::unique_ptr<Watch> watch(const std::filesystem::path& path, Handler handler) override;
  std::unique_ptr<Watch> watchOpenFile(int descriptor, Handler handler) override;
};

}  // namespace quorvel
