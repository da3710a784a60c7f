#pragma once

#include <filesystem>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "app/state/file_watcher.h"

namespace quorvel::test {

// A FileWatcher whose events the test fires; it can refuse to open, as for a missing file.
class FakeFileWatcher final : public FileWatcher {
 public:
  std::unique_ptr<Watch> watch(const std::filesystem::path& path, Handler handler) override {
    ++opens;
    if (failing) return nullptr;
    auto held = std::make_shared<Handler>(std::move(handler));
    current_ = held;
    lastPath = path;
    return std::make_unique<FakeWatch>(std::move(held));
  }

  // Watches of open files are kept apart from the path's: they count in neither `opens` nor
  // `lastPath`.
  std::unique_ptr<Watch> watchOpenFile(int descriptor, Handler handler) override {
    if (failing) return nullptr;
    auto held = std::make_shared<Handler>(std::move(handler));
    openFiles_.emplace_back(descriptor, held);
    return std::make_unique<FakeWatch>(std::move(held));
  }

  // Delivers `events` to the active watch, if any.
  void fire(const FileEvents& events) {
    if (auto handler = current_.lock()) (*handler)(events);
  }
  // Delivers `events` to every active watch of an open file.
  void fireOpenFiles(const FileEvents& events) {
    auto watches = openFiles_;
    for (auto& [descriptor, weak] : watches) {
      if (auto handler = weak.lock()) (*handler)(events);
    }
  }
  bool watching() const { return !current_.expired(); }
  // How many watches of open files are active.
  int openFilesWatched() const {
    return static_cast<int>(std::count_if(openFiles_.begin(), openFiles_.end(),
                                          [](const auto& watch) { return !watch.second.expired(); }));
  }

  bool failing = false;
  int opens = 0;
  std::filesystem::path lastPath;

 private:
  struct FakeWatch final : Watch {
    explicit FakeWatch(std::shared_ptr<Handler> handler) : handler(std::move(handler)) {}
    std::shared_ptr<Handler> handler;
  };
  std::weak_ptr<Handler> current_;
  std::vector<std::pair<int, std::weak_ptr<Handler>>> openFiles_;
};

}  // namespace quorvel::test
