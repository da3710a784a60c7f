#include "app/shell/app_presence.h"

#include "app/support/scheduler.h"

namespace quorvel {

void AppPresence::shown(const void* window) {
  state_->open.insert(window);
  state_->regular = true;
}

void AppPresence::closed(const void* window) {
  if (state_->open.erase(window) == 0) return;
  // Later, so a window replaced within the same turn keeps the policy regular.
  scheduler_.post([weak = std::weak_ptr<State>(state_)] {
    const auto state = weak.lock();
    if (state && state->open.empty() && state->regular) {
      state->regular = false;
      ++state->accessoryCount;
    }
  });
}

}  // namespace quorvel
