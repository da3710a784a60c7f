#include "platform/ipc/ipc_log.h"

#include <mutex>

namespace quorvel::ipc {

namespace {
std::mutex subsystemMutex;
std::string& subsystemSlot() {
  static std::string subsystem = "quorvel";
  return subsystem;
}
}  // namespace

void setLogSubsystem(std::string subsystem) {
  std::lock_guard lock(subsystemMutex);
  subsystemSlot() = std::move(subsystem);
}

Logger ipcLogger() {
  std::lock_guard lock(subsystemMutex);
  return Logger(subsystemSlot(), "ipc");
}

}  // namespace quorvel::ipc
