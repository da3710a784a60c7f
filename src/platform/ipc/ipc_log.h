#pragma once

#include "platform/log/logger.h"

namespace quorvel::ipc {

// The IPC layer's logger.
Logger ipcLogger();

}  // namespace quorvel::ipc
