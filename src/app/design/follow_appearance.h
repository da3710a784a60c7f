#pragma once

#include <functional>

#include "app/support/observable.h"

namespace quorvel {

// Calls `changed` after every change of the process's appearance (dark or light) while the
// returned subscription lives; widgets keep it as a member and repaint from it.
[[nodiscard]] Observable<bool>::Subscription followAppearance(std::function<void()> changed);

}  // namespace quorvel
