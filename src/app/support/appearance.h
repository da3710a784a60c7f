#pragma once

#include "app/support/observable.h"

namespace quorvel {

// How the desktop wants the app to look: dark or light, and whether to animate. Filled from the
// XDG settings portal where one answers; light and animated otherwise. Process-wide, GUI thread.
struct Appearance {
  Observable<bool> dark{false};
  Observable<bool> reduceMotion{false};

  static Appearance& current();
};

}  // namespace quorvel
