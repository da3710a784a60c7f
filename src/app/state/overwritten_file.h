#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/state/file_watcher.h"
#include "app/support/scheduler.h"
#include "platform/base/result.h"
#include "platform/base/unique_fd.h"

namespace quorvel {

// A file that was replaced at its path, held open for a while: a writer that opened it before it
// was replaced goes on writing into it, not into the file now at the path. Once such a writer is
// done (it closes the file, or leaves it alone for `settleSeconds`), `edited` gets what the file
// then holds, when that differs from what it held before; a file that cannot be read any more
// gives its error. Watching ends `keepSeconds` after the file was replaced or last written, or
// when the object goes. GUI thread only.
class OverwrittenFile {
 public:
  static constexpr double keepSeconds = 600;
  using Edited = std::function<void(Result<std::string> bytes)>;

  // `file` is open for reading and held `bytes` when it was replaced; `path` names it in errors.
  // `watcher` and `scheduler` must outlive the object; `edited` is never called after it went.
  OverwrittenFile(UniqueFd file, std::string bytes, std::filesystem::path path, double settleSeconds,
                  std::size_t maxBytes, FileWatcher& watcher, Scheduler& scheduler, Edited edited);
  OverwrittenFile(const OverwrittenFile&) = delete;
  OverwrittenFile& operator=(const OverwrittenFile&) = delete;

  bool watching() const { return watch_ != nullptr; }

 private:
  void fileChanged(const FileEvents& events);
  void settled();
  void stop();

  UniqueFd file_;
  std::string bytes_;
  const std::filesystem::path path_;
  const double settleSeconds_;
  const std::size_t maxBytes_;
  Scheduler& scheduler_;
  const Edited edited_;
  std::unique_ptr<FileWatcher::Watch> watch_;
  Scheduler::Timer settle_;
  Scheduler::Timer expiry_;
};

}  // namespace quorvel
