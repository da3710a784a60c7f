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
  if (needed <= capacity_) {
    // memmove: the source may be this array's own samples.
    std::memmove(storage_.get() + count_, samples.data(), samples.size() * sizeof(float));
    count_ = needed;
    return;
  }
  const std::size_t doubled = capacity_ <= kMax / 2 ? 2 * capacity_ : kMax;
  const std::size_t capacity = std::max({doubled, needed, minimumGrowth});
  auto grown = std::make_unique_for_overwrite<float[]>(capacity);
  if (count_ > 0) std::memcpy(grown.get(), storage_.get(), count_ * sizeof(float));
  // Copied before the old storage is wiped, in case `samples` points into it.
  std::memcpy(grown.get() + count_, samples.data(), samples.size() * sizeof(float));
  secureWipe(storage_.get(), count_ * sizeof(float));
  storage_ = std::move(grown);
  count_ = needed;
  capacity_ = capacity;
}

void ZeroingSampleArray::clear() noexcept {
  secureWipe(storage_.get(), count_ * sizeof(float));
  storage_.reset();
  count_ = 0;
  capacity_ = 0;
}

}  // namespace quorvel
