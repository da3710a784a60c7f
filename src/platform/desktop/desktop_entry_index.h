#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/desktop/desktop_entry.h"

namespace quorvel {

// The installed applications: every desktop entry of Type=Application in the `applications`
// folders of the XDG data path, by desktop-file ID (the path below `applications/` with '/'
// read as '-'). Where two folders hold one ID, the more important folder's entry wins, and a
// Hidden one hides the ID. Files that cannot be read, are too large or carry an invalid ID are
// skipped. Immutable once scanned.
class DesktopEntryIndex {
 public:
  static constexpr std::size_t kMaxEntries = 10'000;
  static constexpr int kMaxDepth = 6;

  DesktopEntryIndex() = default;
  // Scans `dataDirs`, most important first (XdgDirs::dataDirs()).
  static DesktopEntryIndex scan(const std::vector<std::filesystem::path>& dataDirs);

  // Sorted by ID.
  const std::vector<DesktopEntry>& entries() const { return entries_; }
  const DesktopEntry* find(std::string_view id) const;

 private:
  std::vector<DesktopEntry> entries_;
};

}  // namespace quorvel
