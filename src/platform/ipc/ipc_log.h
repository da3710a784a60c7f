#pragma once

#include <string>

#include "platform/log/logger.h"

namespace quorvel::ipc {

// Sets the log subsystem of the IPC layer's own lines (category "ipc"); call once at start.
// Until then the subsystem is "quorvel".
void setLogSubsystem(std::string subsystem);

// The IPC layer's logger.
Logger ipcLogger();

}  // namespace quorvel::ipc
