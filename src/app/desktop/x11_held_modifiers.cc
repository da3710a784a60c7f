/*
 * Reports the modifier flags the session's X server says are held now, and none when asking fails.
 */
#include "app/desktop/x11_held_modifiers.h"

#include "app/desktop/x11_session.h"

namespace quorvel {

X11HeldModifiers::X11HeldModifiers(X11Session& session) : keys_(session.connection()) {}

std::uint64_t X11HeldModifiers::modifierFlags() const {
  const auto flags = keys_.currentFlags();
  return flags.isOk() ? flags.value() : 0;
}

}  // namespace quorvel
