/*
 * One mutex guards the limit, the held and peak totals and the last refused size. tryTake and
 * release pair up per frame, and release runs onRoom once a refused frame would now fit.
 */
#include "platform/ipc/receive_budget.h"

#include <algorithm>

namespace quorvel::ipc {

void ReceiveBudget::setOnRoom(std::function<void()> onRoom) {
  std::lock_guard lock(mutex_);
  onRoom_ = std::move(onRoom);
}

void ReceiveBudget::setLimit(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  limit_ = bytes;
}

bool ReceiveBudget::tryTake(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  // An empty budget admits any frame, even one over the limit. The bytes > limit_ test comes
  // first, so limit_ - bytes cannot wrap.
  if (held_ > 0 && (bytes > limit_ || held_ > limit_ - bytes)) {
    refused_ = bytes;
    return false;
  }
  held_ += bytes;
  peak_ = std::max(peak_, held_);
  return true;
}

void ReceiveBudget::release(std::size_t bytes) {
  std::function<void()> onRoom;
  {
    std::lock_guard lock(mutex_);
    // The release is clamped, so releasing more than is held cannot wrap below zero.
    held_ -= std::min(bytes, held_);
    // With a limit of 100, 80 held and 30 refused, releasing 20 leaves 60; 60 <= 70, so onRoom
    // runs.
    if (refused_ > 0 && (held_ == 0 || (refused_ <= limit_ && held_ <= limit_ - refused_))) {
      refused_ = 0;
      onRoom = onRoom_;
    }
  }
  // Called outside the lock, so onRoom may call tryTake again.
  if (onRoom) onRoom();
}

std::size_t ReceiveBudget::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::size_t ReceiveBudget::peak() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

}  // namespace quorvel::ipc
