#include "platform/ipc/ipc_log.h"

namespace quorvel::ipc {

Logger ipcLogger() { return Logger("ipc"); }

}  // namespace quorvel::ipc
