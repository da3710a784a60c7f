#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "platform/base/status.h"

namespace quorvel {

// The ids of the notifications the app has on screen, kept in a small file with the server
// they belong to, so that the app's next run can take them away. Ids mean nothing to another
// server, nor to the same server after a restart, so the server is named by what a new process
// can check: its name and version and its process with that process's start time.
class NotificationMemory {
 public:
  struct Record {
    std::string server;                       // `serverIdentity` of the server that gave the ids
    std::map<std::string, std::uint32_t> ids;  // by key
    bool operator==(const Record&) const = default;
  };

  // No file: remembers nothing.
  explicit NotificationMemory(std::filesystem::path file);

  // $XDG_RUNTIME_DIR/quorvel/notifications (the session's lifetime bounds the server's), else
  // under $XDG_STATE_HOME; empty when neither can be found.
  static std::filesystem::path defaultPath();

  // One line of text naming a server; empty when its process's start time cannot be read.
  static std::string serverIdentity(const std::string& name, const std::string& version, std::uint32_t pid);

  // What the file holds; an empty record when it is missing or not in this form.
  Record recall() const;
  // Replaces the file with `record`; a record without ids removes it.
  Status remember(const Record& record) const;

 private:
  std::filesystem::path file_;
};

}  // namespace quorvel
