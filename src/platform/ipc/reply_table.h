#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "platform/ipc/connection.h"

namespace quorvel::ipc {

// The serials of a connection's calls and the replies still due for them. Not thread-safe: the
// connection guards it.
class ReplyTable {
 public:
  struct Pending {
    std::size_t selector;
    ReplyHandler onReply;
    ErrorHandler onError;
  };

  // The serial of a new call, under which `pending` waits when given.
  std::uint64_t add(std::optional<Pending> pending);
  // The reply due under `serial`, taken out; none when no call waits for it.
  std::optional<Pending> take(std::uint64_t serial);
  // Every reply still due, taken out.
  std::map<std::uint64_t, Pending> takeAll() { return std::exchange(pending_, {}); }

 private:
  std::map<std::uint64_t, Pending> pending_;
  std::uint64_t nextSerial_ = 1;
};

}  // namespace quorvel::ipc
