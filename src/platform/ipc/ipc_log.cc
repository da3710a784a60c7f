/*
 * Returns a fresh Logger on the IPC category at each call.
 */
#include "platform/ipc/ipc_log.h"

#include "platform/ipc/log_categories.h"

namespace quorvel::ipc {

Logger ipcLogger() { return Logger(kLogIpc); }

}  // namespace quorvel::ipc
