/*
 * record adds one to the count and stores the status under the lock; take returns the count,
 * resets it to 0, and keeps the last status.
 */
#include "app/audio/render_failures.h"

#include <utility>

namespace quorvel {

void RenderFailures::record(std::int32_t status) {
  const std::lock_guard guard(lock_);
  state_.count += 1;
  state_.last = status;
}

RenderFailures::Taken RenderFailures::take() {
  const std::lock_guard guard(lock_);
  return {std::exchange(state_.count, 0), state_.last};
}

}  // namespace quorvel
