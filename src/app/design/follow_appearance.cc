#include "app/design/follow_appearance.h"

#include "app/support/appearance.h"

namespace quorvel {

// Subscribes to the appearance's dark observable and drops the boolean; callers re-read their
// colours themselves.
Observable<bool>::Subscription followAppearance(std::function<void()> changed) {
  return Appearance::current().dark.subscribe([changed = std::move(changed)](bool) { changed(); });
}

}  // namespace quorvel
