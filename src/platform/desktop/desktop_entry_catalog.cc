/*
 * Decides when the application index must be rebuilt. look() records the path, size and
 * modification time of every folder and file under each applications folder. current() compares
 * that list with the one taken at the last scan and rescans only when they differ. The mutex
 * serializes the compare and the rebuild, and the returned shared pointer keeps an older index
 * alive for whoever still holds it.
 */
#include "platform/desktop/desktop_entry_catalog.h"

#include <sys/stat.h>

#include <string>
#include <system_error>

namespace quorvel {

DesktopEntryCatalog::DesktopEntryCatalog(std::vector<std::filesystem::path> dataDirs)
    : dataDirs_(std::move(dataDirs)) {}

DesktopEntryCatalog::DesktopEntryCatalog(DesktopEntryIndex index)
    : index_(std::make_shared<const DesktopEntryIndex>(std::move(index))) {}

std::vector<DesktopEntryCatalog::Seen> DesktopEntryCatalog::look() const {
  namespace fs = std::filesystem;
  std::vector<Seen> seen;
  const auto note = [&seen](const fs::path& path) {
    struct stat st {};
    // lstat describes a link itself rather than its target; a path that cannot be statted is left
    // out of the list.
    if (::lstat(path.c_str(), &st) != 0) return;
    seen.push_back({path.string(), static_cast<std::int64_t>(st.st_size),
                    static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec});
  };
  for (const fs::path& dataDir : dataDirs_) {
    const fs::path root = dataDir / "applications";
    note(root);
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    // The names themselves count: a file added within the folder's clock tick leaves its time.
    std::size_t files = 0;
    // The walk stops after kMaxEntries paths in each data dir and descends no deeper than
    // kMaxDepth, so one look stays bounded.
    for (; !error && it != fs::recursive_directory_iterator() && ++files <= DesktopEntryIndex::kMaxEntries;
         it.increment(error)) {
      if (it.depth() >= DesktopEntryIndex::kMaxDepth) it.disable_recursion_pending();
      note(it->path());
    }
  }
  return seen;
}

std::shared_ptr<const DesktopEntryIndex> DesktopEntryCatalog::current() const {
  std::lock_guard lock(mutex_);
  // Built from a fixed index, so there is nothing to watch: that index, or an empty one, is
  // returned as is.
  if (dataDirs_.empty()) return index_ ? index_ : std::make_shared<const DesktopEntryIndex>();
  std::vector<Seen> now = look();
  // The first call always scans. Later calls rescan only when any path, size or time differs, or
  // the order of the walk changed.
  if (!index_ || now != seen_) {
    index_ = std::make_shared<const DesktopEntryIndex>(DesktopEntryIndex::scan(dataDirs_));
    seen_ = std::move(now);
  }
  return index_;
}

}  // namespace quorvel
