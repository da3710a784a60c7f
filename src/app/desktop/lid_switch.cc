/*
 * Reads the state file in each entry under the root and reports closed when any first line
 * contains "closed".
 */
#include "app/desktop/lid_switch.h"

#include <fstream>
#include <string>
#include <system_error>

namespace quorvel {

bool LidSwitch::isClosed() const {
  std::error_code error;
  // With the error_code overload, a missing or unreadable root yields no entries instead of
  // throwing, so it reads as open.
  for (const auto& entry : std::filesystem::directory_iterator(root_, error)) {
    std::ifstream state(entry.path() / "state");
    std::string line;
    // "state:      closed"
    if (std::getline(state, line) && line.find("closed") != std::string::npos) return true;
  }
  return false;
}

}  // namespace quorvel
