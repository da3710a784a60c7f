#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipc/connection.h"

namespace quorvel {

class StreamingSession;

// The engine's open dictation streams, keyed by the connection that opened each and the
// identifier it chose: a stream is reached only through its own connection. Bounded: a
// stream that was abandoned (too old, or one too many) is cancelled and dropped when the next
// one opens, so a client that never finishes cannot make the engine hold audio without limit.
//
// Not thread-safe: the engine's work queue is its only user.
class StreamTable {
 public:
  // The connection that opened a stream; compared by identity, never used to reach it.
  using Owner = std::optional<ipc::Connection::Id>;

  struct Entry {
    std::unique_ptr<StreamingSession> session;
    std::uint64_t created = 0;  // monotonic uptime in nanoseconds
    Owner owner;
  };

  // An entry this much older than now, or more, is stale: older than 2400 s.
  static constexpr std::uint64_t kStaleAgeNanoseconds = 2'400'000'000'001;
  // Entries after a stream opens.
  static constexpr std::size_t kMaxStreams = 3;

  StreamTable();
  ~StreamTable();
  StreamTable(const StreamTable&) = delete;
  StreamTable& operator=(const StreamTable&) = delete;

  // Makes room for a stream opening at `now`: cancels and drops every stale entry, then the
  // oldest (ties: the first in the table) while kMaxStreams or more remain.
  void makeRoom(std::uint64_t now);
  // Stores `entry` under its owner and `id`. An entry of that owner that has this identifier
  // already is replaced, and its session dropped without being cancelled; other owners' entries
  // stay.
  void insert(std::string id, Entry entry);
  // The session that `owner` opened under `id`, or null. Valid until the table next changes.
  StreamingSession* find(const Owner& owner, std::string_view id);
  // Takes the session that `owner` opened under `id` out of the table; null when there is none.
  std::unique_ptr<StreamingSession> take(const Owner& owner, std::string_view id);
  // Cancels and drops every entry that `owner` opened.
  void closeOwnedBy(ipc::Connection::Id owner);

  // Drops every entry without cancelling it.
  void clear();

 private:
  struct Slot {
    std::string id;
    Entry entry;
  };

  std::vector<Slot>::iterator slotOf(const Owner& owner, std::string_view id);

  // In insertion order: the order of the walk decides ties between equal creation times.
  std::vector<Slot> entries_;
};

}  // namespace quorvel
