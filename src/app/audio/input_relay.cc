#include "app/audio/input_relay.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/audio/sample_buffer.h"
#include "platform/base/secure_wipe.h"

namespace quorvel {

void InputRelay::Lane::append(std::span<const float> block, std::int64_t limit, std::int64_t generation) const {
  relay_->append(id_, block, limit, generation);
}

InputRelay::InputRelay(SampleBuffer& buffer)
    : buffer_(buffer), waiting_(std::make_unique<float[]>(kWaitingSamples)) {}

InputRelay::~InputRelay() { clearWaiting(); }

InputRelay::Lane InputRelay::lane() {
  const std::lock_guard guard(lock_);
  return Lane(*this, next_++);
}

void InputRelay::setLive(int lane) {
  const std::lock_guard guard(lock_);
  live_ = lane;
  standby_ = 0;
  standbyHeard_ = false;
  clearWaiting();
}

void InputRelay::setStandby(int lane) {
  const std::lock_guard guard(lock_);
  standby_ = lane;
  standbyHeard_ = false;
  clearWaiting();
}

bool InputRelay::standbyHeard() const {
  const std::lock_guard guard(lock_);
  return standbyHeard_;
}

std::size_t InputRelay::waiting() const {
  const std::lock_guard guard(lock_);
  return waitingCount_;
}

InputRelay::HandOver InputRelay::handOver(int lane) {
  const std::lock_guard guard(lock_);
  if (lane != live_ || standby_ == 0) return HandOver::none;
  buffer_.append({waiting_.get(), waitingCount_}, waitingLimit_, waitingGeneration_);
  // A standby that heard nothing yet may have begun only after the live stream ended.
  const bool lossy = dropped_ || !standbyHeard_;
  live_ = std::exchange(standby_, 0);
  standbyHeard_ = false;
  clearWaiting();
  return lossy ? HandOver::lossy : HandOver::whole;
}

void InputRelay::append(int lane, std::span<const float> block, std::int64_t limit, std::int64_t generation) {
  const std::lock_guard guard(lock_);
  if (lane == live_) {
    buffer_.append(block, limit, generation);
    // What the standby heard up to now, the live stream heard too, but for its newest.
    keepNewest(kOverlapSamples);
    return;
  }
  if (lane != standby_ || block.empty()) return;
  standbyHeard_ = true;
  if (generation != waitingGeneration_) clearWaiting();
  waitingGeneration_ = generation;
  waitingLimit_ = limit;
  if (block.size() > kWaitingSamples) {
    block = block.last(kWaitingSamples);
    dropped_ = true;
  }
  if (waitingCount_ + block.size() > kWaitingSamples) {
    keepNewest(kWaitingSamples - block.size());
    dropped_ = true;
  }
  std::copy(block.begin(), block.end(), waiting_.get() + waitingCount_);
  waitingCount_ += block.size();
}

void InputRelay::keepNewest(std::size_t count) {
  if (waitingCount_ <= count) return;
  const std::size_t drop = waitingCount_ - count;
  std::memmove(waiting_.get(), waiting_.get() + drop, count * sizeof(float));
  secureWipe(waiting_.get() + count, drop * sizeof(float));
  waitingCount_ = count;
}

void InputRelay::clearWaiting() {
  secureWipe(waiting_.get(), waitingCount_ * sizeof(float));
  waitingCount_ = 0;
  dropped_ = false;
}

}  // namespace quorvel
