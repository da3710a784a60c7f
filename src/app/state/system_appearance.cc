#include "app/state/system_appearance.h"

#include "app/support/appearance.h"

namespace quorvel {

SystemAppearance::SystemAppearance(const QDBusConnection& bus)
    : portal_(bus, [](const PortalSettings::Look& look) {
        Appearance& appearance = Appearance::current();
        // Every set notifies: only what changed is set, so views repaint once per change.
        if (appearance.dark.get() != look.dark) appearance.dark.set(look.dark);
        if (appearance.reduceMotion.get() != look.reduceMotion) appearance.reduceMotion.set(look.reduceMotion);
      }) {}

}  // namespace quorvel
