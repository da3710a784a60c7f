#include "platform/ipc/ipc_log.h"

namespace quorvel::ipc {

Logger ipcLogger() { return Logger("quorvel", "ipc"); }

}  // namespace quorvel::ipc
