#pragma once

#include <filesystem>
#include <memory>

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

  // Delivers `events` to the active watch, if any.
  void fire(const FileEvents& events) {
    if (auto handler = current_.lock()) (*handler)(events);
  }
  bool watching() const { return !current_.expired(); }

  bool failing = false;
  int opens = 0;
  std::filesystem::path lastPath;

 private:
  struct FakeWatch final : Watch {
    explicit FakeWatch(std::shared_ptr<Handler> handler) : handler(std::move(handler)) {}
    std::shared_ptr<Handler> handler;
  };
  std::weak_ptr<Handler> current_;
};

}  // namespace quorvel::test
