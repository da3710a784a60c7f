/*
 * Builds the list of installed applications. It walks each data dir's applications folder in order
 * and reads every .desktop file whose derived ID is valid and not yet taken. The first readable
 * file for an ID claims it even when that file is hidden or not an application, so it shadows the
 * same ID in later folders. The result is sorted by ID, which find relies on for its binary
 * search.
 */
#include "platform/desktop/desktop_entry_index.h"

#include <algorithm>
#include <set>
#include <string>
#include <system_error>

namespace quorvel {

DesktopEntryIndex DesktopEntryIndex::scan(const std::vector<std::filesystem::path>& dataDirs) {
  namespace fs = std::filesystem;
  DesktopEntryIndex index;
  std::set<std::string, std::less<>> seen;
  std::size_t files = 0;
  for (const fs::path& dataDir : dataDirs) {
    const fs::path root = dataDir / "applications";
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it.depth() >= kMaxDepth) it.disable_recursion_pending();
      // files counts .desktop files across all dirs. Once it passes kMaxEntries, the remaining
      // files are skipped, though the walk itself goes on.
      if (it->path().extension() != ".desktop" || ++files > kMaxEntries) continue;
      std::string id = it->path().lexically_relative(root).replace_extension().string();
      // For example, applications/org/foo/Bar.desktop gives "org/foo/Bar", which becomes
      // "org-foo-Bar".
      std::replace(id.begin(), id.end(), '/', '-');
      if (!DesktopEntry::isValidId(id) || seen.contains(id)) continue;
      Result<DesktopEntry> entry = DesktopEntry::read(it->path(), id);
      if (!entry.isOk()) continue;
      // Only a file that read successfully claims its ID; an unreadable one lets a later folder
      // supply that ID.
      seen.insert(id);
      if (entry->type == "Application" && !entry->hidden) index.entries_.push_back(std::move(entry).value());
    }
  }
  std::sort(index.entries_.begin(), index.entries_.end(),
            [](const DesktopEntry& a, const DesktopEntry& b) { return a.id < b.id; });
  return index;
}

const DesktopEntry* DesktopEntryIndex::find(std::string_view id) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                             [](const DesktopEntry& e, std::string_view wanted) { return e.id < wanted; });
  // lower_bound gives the first entry not less than id, which is a match only when the IDs are
  // equal.
  return it != entries_.end() && it->id == id ? &*it : nullptr;
}

}  // namespace quorvel
