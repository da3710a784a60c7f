#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/base/status.h"
#include "platform/ipc/reply.h"
#include "platform/ipc/value.h"

namespace quorvel::ipc {

// One call that arrived for the exported interface; its arguments already match the selector's
// kinds.
struct IncomingCall {
  std::size_t selector = 0;
  std::vector<Value> arguments;
  std::optional<ReplySender> reply;  // present exactly when the selector expects a reply
};

// The object a connection delivers its incoming calls to.
class ExportedObject {
 public:
  virtual ~ExportedObject() = default;
  // Runs on the connection's thread (a listener's thread on the service side), one call at a
  // time per connection, in arrival order; Connection::current() names the connection meanwhile.
  virtual void dispatch(IncomingCall call) = 0;
  // A call that arrived but whose frame could not be kept (`why`: no memory for it), so its
  // arguments are lost; on the same thread and in the same order as dispatch. `reply` is present
  // exactly when the selector expects one; unanswered, it answers with nulls.
  virtual void lost(std::size_t /*selector*/, std::optional<ReplySender> /*reply*/, const Status& /*why*/) {}
};

}  // namespace quorvel::ipc
