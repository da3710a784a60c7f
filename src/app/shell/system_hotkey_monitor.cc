#include "app/shell/system_hotkey_monitor.h"

namespace quorvel {

void SystemHotkeyMonitor::start() {
  monitor_.setOnFlagsChanged([this](std::uint64_t flags, std::uint16_t keyCode, double time) {
    if (onFlagsChanged) onFlagsChanged(flags, keyCode, time);
  });
  // A refusal is logged by the monitor; dictation then waits for the next launch.
  (void)monitor_.start();
}

}  // namespace quorvel
