#include "shared/zeroing_sample_array.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "platform/base/secure_wipe.h"

namespace quorvel {

ZeroingSampleArray::ZeroingSampleArray(ZeroingSampleArray&& other) noexcept
    : storage_(std::move(other.storage_)),
      count_(std::exchange(other.count_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ZeroingSampleArray& ZeroingSampleArray::operator=(ZeroingSampleArray&& other) noexcept {
  if (this != &other) {
    clear();
    storage_ = std::move(other.storage_);
    count_ = std::exchange(other.count_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void ZeroingSampleArray::appendZeroingOnGrowth(std::span<const float> samples) {
  if (samples.empty()) return;
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max() / sizeof(float);
  if (samples.size() > kMax - count_) throw std::length_error("sample array too long");
  const std::size_t needed = count_ + samples.size();
  std::unique_ptr<float[]> old;
  if (needed > capacity_) {
    const std::size_t doubled = capacity_ <= kMax / 2 ? 2 * capacity_ : kMax;
    old = relocate(std::max({doubled, needed, minimumGrowth}));
  }
  // memmove, and before the old storage is wiped: `samples` may point into either.
  std::memmove(storage_.get() + count_, samples.data(), samples.size() * sizeof(float));
  secureWipe(old.get(), count_ * sizeof(float));
  count_ = needed;
}

void ZeroingSampleArray::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  const std::unique_ptr<float[]> old = relocate(capacity);
  secureWipe(old.get(), count_ * sizeof(float));
}

std::unique_ptr<float[]> ZeroingSampleArray::relocate(std::size_t capacity) {
  auto moved = std::make_unique_for_overwrite<float[]>(capacity);
  if (count_ > 0) std::memcpy(moved.get(), storage_.get(), count_ * sizeof(float));
  capacity_ = capacity;
  return std::exchange(storage_, std::move(moved));
}

void ZeroingSampleArray::clear() noexcept {
  secureWipe(storage_.get(), count_ * sizeof(float));
  storage_.reset();
  count_ = 0;
  capacity_ = 0;
}

}  // namespace quorvel
