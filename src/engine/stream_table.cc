/*
 * Keeps open dictation streams in a vector that every lookup scans linearly, matching on both
 * owner and identifier. makeRoom and closeOwnedBy cancel the sessions they drop. take hands its
 * session back uncancelled, while clear and insert's replacement destroy theirs uncancelled.
 */
#include "engine/stream_table.h"

#include <algorithm>
#include <utility>

#include "core/streaming_session.h"

namespace quorvel {

StreamTable::StreamTable() = default;
StreamTable::~StreamTable() = default;

void StreamTable::makeRoom(std::uint64_t now) {
  std::erase_if(entries_, [now](Slot& slot) {
    // The first test stops an entry whose creation time lies after `now` from wrapping the
    // unsigned subtraction, so such an entry counts as fresh.
    const bool stale = now >= slot.entry.created && now - slot.entry.created >= kStaleAgeNanoseconds;
    if (stale) slot.entry.session->cancel();
    return stale;
  });
  // Example: three fresh entries leave two after one eviction, so the stream about to open brings
  // the table back to three.
  while (entries_.size() >= kMaxStreams) {
    // min_element returns the first of equal minima, so among entries created at the same time the
    // earliest inserted goes first.
    const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const Slot& a, const Slot& b) {
      return a.entry.created < b.entry.created;
    });
    oldest->entry.session->cancel();
    entries_.erase(oldest);
  }
}

void StreamTable::insert(std::string id, Entry entry) {
  // Removing the old entry first keeps one slot per owner and identifier; `replaced` destroys that
  // session when this call returns.
  std::unique_ptr<StreamingSession> replaced = take(entry.owner, id);
  entries_.push_back(Slot{std::move(id), std::move(entry)});
}

std::vector<StreamTable::Slot>::iterator StreamTable::slotOf(const Owner& owner, std::string_view id) {
  return std::find_if(entries_.begin(), entries_.end(),
                      [&](const Slot& slot) { return slot.entry.owner == owner && slot.id == id; });
}

StreamingSession* StreamTable::find(const Owner& owner, std::string_view id) {
  const auto it = slotOf(owner, id);
  return it == entries_.end() ? nullptr : it->entry.session.get();
}

std::unique_ptr<StreamingSession> StreamTable::take(const Owner& owner, std::string_view id) {
  const auto it = slotOf(owner, id);
  if (it == entries_.end()) return nullptr;
  std::unique_ptr<StreamingSession> session = std::move(it->entry.session);
  entries_.erase(it);
  return session;
}

void StreamTable::clear() { entries_.clear(); }

void StreamTable::closeOwnedBy(ipc::Connection::Id owner) {
  std::erase_if(entries_, [owner](Slot& slot) {
    const bool owned = slot.entry.owner == owner;
    if (owned) slot.entry.session->cancel();
    return owned;
  });
}

}  // namespace quorvel
