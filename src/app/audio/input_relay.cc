#include "app/audio/input_relay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "app/audio/sample_buffer.h"
#include "platform/base/secure_wipe.h"

namespace quorvel {

namespace {

// Below about −60 dBFS the sound tells nothing about where it was heard.
constexpr double kQuietPower = 1e-6;
// Shorter than 20 ms, the live stream's tail is too short to be found again with confidence.
constexpr std::size_t kShortestMatch = 320;
// How alike the standby's samples must be to the live stream's tail (normalised correlation),
// and by how much more alike than anywhere two samples or more away: a steady tone matches
// every period alike and is placed by the blocks' order instead.
constexpr double kLeastLikeness = 0.8;
constexpr double kLeastMargin = 0.05;

InputRelay::HandOver outcome(bool lossy, bool matched) {
  if (lossy) return InputRelay::HandOver::lossy;
  return matched ? InputRelay::HandOver::matched : InputRelay::HandOver::whole;
}

}  // namespace

void InputRelay::Lane::append(std::span<const float> block, std::int64_t limit, std::int64_t generation) const {
  relay_->append(id_, block, limit, generation);
}

InputRelay::InputRelay(SampleBuffer& buffer) : buffer_(buffer) {
  waiting_.data = std::make_unique<float[]>(kWaitingSamples);
  handed_.data = std::make_unique<float[]>(kWaitingSamples);
  tail_.data = std::make_unique<float[]>(kMatchSamples);
}

InputRelay::~InputRelay() {
  clearWaiting();
  clearTail();
}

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
  clearTail();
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
  return waiting_.count;
}

InputRelay::HandOver InputRelay::handOver(int lane) {
  bool lossy = false;
  bool marked = false;
  std::size_t mark = 0;
  {
    const std::lock_guard guard(lock_);
    if (lane != live_ || standby_ == 0) return HandOver::none;
    // Nothing the ended stream's thread may still send goes in; the standby goes on into
    // `waiting_` while what it heard so far is placed.
    live_ = 0;
    // A standby that heard nothing yet may have begun only after the live stream ended.
    lossy = dropped_ || !standbyHeard_;
    marked = std::exchange(marked_, false);
    mark = std::exchange(liveMark_, 0);
    dropped_ = false;
    std::swap(waiting_, handed_);
  }
  const Placement placed = place(mark, marked);
  write(handed_, placed.first);
  // The standby went on meanwhile: that follows, until nothing waits and it is live.
  while (true) {
    {
      const std::lock_guard guard(lock_);
      if (waiting_.count == 0) {
        live_ = std::exchange(standby_, 0);
        standbyHeard_ = false;
        clearWaiting();
        clearTail();
        break;
      }
      std::swap(waiting_, handed_);
    }
    write(handed_, 0);
  }
  return outcome(lossy, placed.matched);
}

InputRelay::Placement InputRelay::place(std::size_t mark, bool marked) const {
  if (!marked) return {};
  const Placement timed{mark - std::min(mark, kOverlapSamples), false};
  // A standby begun shortly before the live stream's end is compared over less of the tail.
  const std::size_t length = std::min(tail_.count, std::max(kShortestMatch, mark));
  if (tail_.generation != handed_.generation || length < kShortestMatch) return timed;
  // A candidate ends the standby's copy of the tail just before itself, the first sample the
  // live stream did not hear.
  const std::size_t lowest = std::max(length, mark - std::min(mark, kSearchSamples));
  const std::size_t highest = std::min(handed_.count, mark + kSearchSamples);
  if (lowest > highest) return timed;
  const float* tail = tail_.data.get() + (tail_.count - length);
  const float* heard = handed_.data.get();
  double tailPower = 0;
  for (std::size_t i = 0; i < length; ++i) tailPower += static_cast<double>(tail[i]) * tail[i];
  if (tailPower < kQuietPower * static_cast<double>(length)) return timed;

  std::array<double, 2 * kSearchSamples + 1> likeness{};
  double windowPower = 0;
  for (std::size_t i = lowest - length; i < lowest; ++i) windowPower += static_cast<double>(heard[i]) * heard[i];
  std::size_t best = lowest;
  for (std::size_t end = lowest; end <= highest; ++end) {
    if (end > lowest) {
      windowPower += static_cast<double>(heard[end - 1]) * heard[end - 1] -
                     static_cast<double>(heard[end - 1 - length]) * heard[end - 1 - length];
    }
    double product = 0;
    const float* window = heard + (end - length);
    for (std::size_t i = 0; i < length; ++i) product += static_cast<double>(window[i]) * tail[i];
    const double power = std::max(windowPower, 0.0);
    double& l = likeness[end - lowest];
    l = power < kQuietPower * static_cast<double>(length) ? 0 : product / std::sqrt(power * tailPower);
    if (l > likeness[best - lowest]) best = end;
  }
  double runnerUp = -1;
  for (std::size_t end = lowest; end <= highest; ++end) {
    if (end + 1 < best || end > best + 1) runnerUp = std::max(runnerUp, likeness[end - lowest]);
  }
  const double top = likeness[best - lowest];
  if (top < kLeastLikeness || top - runnerUp < kLeastMargin) return timed;
  return {best, true};
}

void InputRelay::write(Samples& taken, std::size_t from) {
  if (from < taken.count) buffer_.append({taken.data.get() + from, taken.count - from}, taken.limit, taken.generation);
  secureWipe(taken.data.get(), taken.count * sizeof(float));
  taken.count = 0;
}

void InputRelay::append(int lane, std::span<const float> block, std::int64_t limit, std::int64_t generation) {
  {
    const std::lock_guard guard(lock_);
    if (lane == live_) {
      keepTail(block, generation);
      if (generation != waiting_.generation) clearWaiting();
      waiting_.generation = generation;
      // The standby heard what the live stream did, give or take a fragment.
      keepNewest(kKeptSamples);
      liveMark_ = waiting_.count;
      marked_ = true;
    } else {
      if (lane != standby_ || block.empty()) return;
      standbyHeard_ = true;
      if (generation != waiting_.generation) clearWaiting();
      waiting_.generation = generation;
      waiting_.limit = limit;
      if (block.size() > kWaitingSamples) {
        block = block.last(kWaitingSamples);
        dropped_ = true;
      }
      if (waiting_.count + block.size() > kWaitingSamples) {
        keepNewest(kWaitingSamples - block.size());
        dropped_ = true;
      }
      std::copy(block.begin(), block.end(), waiting_.data.get() + waiting_.count);
      waiting_.count += block.size();
      return;
    }
  }
  buffer_.append(block, limit, generation);
}

void InputRelay::keepTail(std::span<const float> block, std::int64_t generation) {
  if (generation != tail_.generation) {
    clearTail();
    tail_.generation = generation;
  }
  block = block.last(std::min(block.size(), kMatchSamples));
  const std::size_t kept = std::min(tail_.count, kMatchSamples - block.size());
  std::memmove(tail_.data.get(), tail_.data.get() + (tail_.count - kept), kept * sizeof(float));
  std::copy(block.begin(), block.end(), tail_.data.get() + kept);
  tail_.count = kept + block.size();
}

void InputRelay::keepNewest(std::size_t count) {
  if (waiting_.count <= count) return;
  const std::size_t drop = waiting_.count - count;
  std::memmove(waiting_.data.get(), waiting_.data.get() + drop, count * sizeof(float));
  secureWipe(waiting_.data.get() + count, drop * sizeof(float));
  waiting_.count = count;
  liveMark_ -= std::min(liveMark_, drop);
}

void InputRelay::clearWaiting() {
  secureWipe(waiting_.data.get(), waiting_.count * sizeof(float));
  waiting_.count = 0;
  liveMark_ = 0;
  marked_ = false;
  dropped_ = false;
}

void InputRelay::clearTail() {
  secureWipe(tail_.data.get(), tail_.count * sizeof(float));
  tail_.count = 0;
}

}  // namespace quorvel
