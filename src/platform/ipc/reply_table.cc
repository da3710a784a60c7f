/*
 * Numbers calls from 1 upward, one serial each whether or not a reply is awaited, and holds each
 * awaited reply's handlers until take or takeAll removes them.
 */
#include "platform/ipc/reply_table.h"

namespace quorvel::ipc {

std::uint64_t ReplyTable::add(std::optional<Pending> pending) {
  const std::uint64_t serial = nextSerial_++;
  if (pending) pending_.emplace(serial, std::move(*pending));
  return serial;
}

std::optional<ReplyTable::Pending> ReplyTable::take(std::uint64_t serial) {
  const auto it = pending_.find(serial);
  if (it == pending_.end()) return std::nullopt;
  Pending found = std::move(it->second);
  pending_.erase(it);
  return found;
}

}  // namespace quorvel::ipc
