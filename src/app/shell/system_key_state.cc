/*
 * Reads the server's modifier flags; a failed query reads as none held.
 */
#include "app/shell/system_key_state.h"

namespace quorvel {

std::uint64_t SystemKeyState::modifierFlags() const {
  const auto flags = keys_.currentFlags();
  return flags.isOk() ? flags.value() : 0;
}

}  // namespace quorvel
