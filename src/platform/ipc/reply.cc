/*
 * Sends a reply exactly once, or default values when it is dropped unsent.
 */
#include "platform/ipc/reply.h"

#include "platform/ipc/ipc_log.h"

namespace quorvel::ipc {

void internal::logReplyReused() { ipcLogger().error("a reply was used more than once; ignored"); }

ReplySender::~ReplySender() {
  // Sends arity_ default-constructed Values.
  if (send_) send_(std::vector<Value>(arity_));
}

void ReplySender::send(std::vector<Value> arguments) {
  if (!send_) {
    internal::logReplyReused();
    return;
  }
  // send_ is cleared before it is called, so a second send or the destructor finds it spent.
  std::exchange(send_, nullptr)(std::move(arguments));
}

}  // namespace quorvel::ipc
