#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop/desktop_entry_index.h"

namespace quorvel {

// The installed applications as they are now: the index of the XDG data path's
// `applications` folders, read again when a file or folder in them was added, removed,
// renamed or rewritten since the last read (an app installed while the app runs is known at
// once). Looking costs a stat of each file there; reading happens only after a change.
// Thread-safe.
class DesktopEntryCatalog {
 public:
  // Watches `dataDirs`, most important first (XdgDirs::dataDirs()).
  explicit DesktopEntryCatalog(std::vector<std::filesystem::path> dataDirs);
  // Always `index`, for a world without folders.
  explicit DesktopEntryCatalog(DesktopEntryIndex index);

  // Stays valid while held, whatever later reads find.
  std::shared_ptr<const DesktopEntryIndex> current() const;

 private:
  // One file or folder as it was when the index was read.
  struct Seen {
    std::string path;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> look() const;

  std::vector<std::filesystem::path> dataDirs_;
  mutable std::mutex mutex_;
  mutable std::vector<Seen> seen_;                        // guarded by mutex_
  mutable std::shared_ptr<const DesktopEntryIndex> index_;  // guarded by mutex_
};

}  // namespace quorvel
