#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "fake_file_watcher.h"

namespace quorvel::test {

// A write to the settings file whose writer is not done, as the store's watch sees one: a bare
// change of the file's times (touch, utime), or an edit written in place through a descriptor
// kept open until the object goes.
class UnsettledWrite {
 public:
  enum class Kind { utime, unclosedWriter };
  static constexpr const char* kindName(Kind kind) { return kind == Kind::utime ? "utime" : "unclosed writer"; }

  // The unclosed writer leaves `edit` in the file.
  UnsettledWrite(const std::filesystem::path& path, FakeFileWatcher& watcher, Kind kind, const std::string& edit) {
    if (kind == Kind::utime) {
      if (::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) != 0) throw std::runtime_error("utime failed");
    } else {
      fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd_ < 0 || ::write(fd_, edit.data(), edit.size()) != static_cast<ssize_t>(edit.size())) {
        throw std::runtime_error("the in-place write failed");
      }
    }
    watcher.fire({.written = true});
  }
  ~UnsettledWrite() {
    if (fd_ >= 0) ::close(fd_);
  }
  UnsettledWrite(const UnsettledWrite&) = delete;
  UnsettledWrite& operator=(const UnsettledWrite&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace quorvel::test
