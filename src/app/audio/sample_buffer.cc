/*
 * Holds one capture's samples behind a single mutex. reset opens a capture under a generation
 * number. append, on the audio thread, adds blocks of that generation and moves the level and
 * peak. takeNew streams what lies past the cursor, and takeAll or discard end the capture.
 * Comparing generations drops blocks that were read before the latest reset.
 */
#include "app/audio/sample_buffer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvel {

SampleBuffer::SampleBuffer(UptimeClock clock) : clock_(std::move(clock)) {}

void SampleBuffer::reset(std::int64_t capacity, std::int64_t generation) {
  const std::lock_guard guard(lock_);
  samples_.clear();
  // A negative capacity is clamped to 0 before the cast, so it cannot wrap to a huge size_t.
  samples_.reserve(static_cast<std::size_t>(std::max<std::int64_t>(capacity, 0)));
  level_ = 0;
  peakRms_ = 0;
  firstBufferTime_.reset();
  cursor_ = 0;
  generation_ = generation;
}

void SampleBuffer::reserve(std::int64_t capacity) {
  const std::lock_guard guard(lock_);
  samples_.reserve(static_cast<std::size_t>(std::max<std::int64_t>(capacity, 0)));
}

void SampleBuffer::append(std::span<const float> block, std::int64_t limit, std::int64_t generation) {
  // An empty block returns before the RMS, which would otherwise divide by zero.
  if (block.empty()) return;
  float sum = 0;
  for (const float x : block) sum += x * x;
  // The RMS is worked out before taking the lock, so the lock only covers the copy and the meter.
  const float rms = std::sqrt(sum / static_cast<float>(block.size()));

  const std::lock_guard guard(lock_);
  // A block tagged with an older generation arrived after reset and belongs to a finished capture.
  if (generation != generation_) return;
  if (!firstBufferTime_) firstBufferTime_ = clock_();
  // Room is clamped at 0. With limit 16000, 15900 held and a 320-sample block, 100 samples are
  // appended; at or past the limit, none are.
  const std::int64_t room = std::max<std::int64_t>(limit - static_cast<std::int64_t>(samples_.size()), 0);
  samples_.appendZeroingOnGrowth(block.first(std::min<std::size_t>(block.size(), static_cast<std::size_t>(room))));
  peakRms_ = std::max(peakRms_, rms);
  // The floor keeps log10 finite. The target maps −60 dBFS to 0 and 0 dBFS to 1, so RMS 0.1 (−20
  // dB) gives (−20+60)/60 ≈ 0.67. The level jumps up at once but falls only 15 % of the way toward
  // the target per block.
  const float x = rms <= 1e-6f ? 1e-6f : rms;
  const float target = std::clamp((20.0f * std::log10(x) + 60.0f) / 60.0f, 0.0f, 1.0f);
  level_ = level_ < target ? target : 0.85f * level_ + 0.15f * target;
}

std::shared_ptr<const ZeroingSamples> SampleBuffer::takeNew() {
  const std::lock_guard guard(lock_);
  // The cursor is the count at the last take; discard and takeAll set it back to 0 along with the
  // samples.
  const std::span<const float> fresh = samples_.samples().subspan(cursor_);
  cursor_ = samples_.size();
  return ZeroingSamples::copying(fresh);
}

void SampleBuffer::discard() {
  const std::lock_guard guard(lock_);
  samples_.clear();
  level_ = 0;
  cursor_ = 0;
}

ZeroingSampleArray SampleBuffer::takeAll() {
  const std::lock_guard guard(lock_);
  level_ = 0;
  cursor_ = 0;
  // The exchange leaves an empty array behind, so the next append starts from nothing.
  return std::exchange(samples_, ZeroingSampleArray());
}

float SampleBuffer::level() const {
  const std::lock_guard guard(lock_);
  return level_;
}

float SampleBuffer::peak() const {
  const std::lock_guard guard(lock_);
  return peakRms_;
}

std::optional<std::uint64_t> SampleBuffer::firstBufferUptime() const {
  const std::lock_guard guard(lock_);
  return firstBufferTime_;
}

std::int64_t SampleBuffer::count() const {
  const std::lock_guard guard(lock_);
  return static_cast<std::int64_t>(samples_.size());
}

std::int64_t SampleBuffer::capacity() const {
  const std::lock_guard guard(lock_);
  return static_cast<std::int64_t>(samples_.capacity());
}

}  // namespace quorvel
