/*
 * Holds up to kCapacity admission verdicts, oldest first, behind one mutex. find scans the entries
 * for a key whose fields all match. remember first drops any entry with an equal key, then removes
 * the front entry if the deque is full, then appends. A lookup never moves an entry, so an entry's
 * age counts from its remember call alone.
 */
#include "platform/codesign/peer_verdict_cache.h"

#include <algorithm>

namespace quorvel::codesign {
namespace {

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

// Every field must match, the mappings digest included: a different pid, start time, executable or
// mapped code means no cached verdict.
bool PeerVerdictCache::same(const Key& a, const Key& b) {
  return a.pid == b.pid && a.startTime == b.startTime && a.device == b.device && a.inode == b.inode &&
         a.size == b.size && sameTime(a.modified, b.modified) && sameTime(a.changed, b.changed) && a.mappings == b.mappings;
}

std::optional<Status> PeerVerdictCache::find(const Key& key) const {
  const std::lock_guard lock(mutex_);
  const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return same(e.key, key); });
  if (found == entries_.end()) return std::nullopt;
  return found->verdict;
}

void PeerVerdictCache::remember(const Key& key, const Status& verdict) {
  const std::lock_guard lock(mutex_);
  // Erasing an equal key first keeps one verdict per key, and because the size is checked after
  // that, a replacement never evicts another entry; at 256 entries the front, remembered longest
  // ago, goes.
  std::erase_if(entries_, [&](const Entry& e) { return same(e.key, key); });
  if (entries_.size() >= kCapacity) entries_.pop_front();
  entries_.push_back(Entry{key, verdict});
}

}  // namespace quorvel::codesign
