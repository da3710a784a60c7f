/*
 * Gives the abstract hotkey monitor its out-of-line virtual destructor.
 */
#include "app/dictation/hotkey_monitor.h"

namespace quorvel {

HotkeyMonitor::~HotkeyMonitor() = default;

}  // namespace quorvel
