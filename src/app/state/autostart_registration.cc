/*
 * Translates the autostart entry's four states into the login registration's three, and opens the
 * desktop's autostart settings on request.
 */
#include "app/state/autostart_registration.h"

#include "platform/desktop/autostart_settings.h"

namespace quorvel {

LoginRegistration::State AutostartRegistration::state() const {
  switch (entry_.state()) {
    case AutostartEntry::State::enabled: return State::enabled;
    case AutostartEntry::State::absent:
    case AutostartEntry::State::disabled: return State::notRegistered;
    case AutostartEntry::State::unreadable: return State::unknown;
  }
  // Reached only when the entry's state holds a value outside its named cases.
  return State::unknown;
}

bool AutostartRegistration::openSettings() { return AutostartSettings::open(); }

}  // namespace quorvel
