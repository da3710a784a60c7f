/*
 * Backs ZeroingSampleArray with mmap'd storage blocks shared through shared_ptr, so the array and
 * its views keep a block alive together. A block's destructor wipes the used samples before
 * unmapping. Growth copies into a fresh block and hands back the old one, which is wiped when its
 * last holder goes; `used` records how many samples that wipe covers.
 */
#include "shared/zeroing_sample_array.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform/base/secure_wipe.h"

namespace quorvel {

// One anonymous mapping for `capacity` samples; pages nothing was written to are never touched.
class ZeroingSampleArray::Storage {
 public:
  explicit Storage(std::size_t capacity) : bytes_(capacity * sizeof(float)) {
    // An anonymous private mapping starts zero-filled; a failed mapping throws bad_alloc, as a
    // failed allocation would.
    void* mapped = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<float*>(mapped);
  }
  ~Storage() {
    // Wipes only the prefix the array wrote, because the rest of the mapping was never written.
    secureWipe(data_, used * sizeof(float));
    ::munmap(data_, bytes_);
  }
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  float* data() const { return data_; }

  // Samples written from the start, wiped at the end. Set by the array only; the last holder
  // reads it after the array let go.
  std::size_t used = 0;

 private:
  std::size_t bytes_;
  float* data_ = nullptr;
};

ZeroingSampleArray::ZeroingSampleArray(ZeroingSampleArray&& other) noexcept
    : storage_(std::move(other.storage_)),
      count_(std::exchange(other.count_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ZeroingSampleArray& ZeroingSampleArray::operator=(ZeroingSampleArray&& other) noexcept {
  if (this != &other) {
    // The current storage is let go first, so its samples are wiped unless a view still holds
    // them.
    clear();
    storage_ = std::move(other.storage_);
    count_ = std::exchange(other.count_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

const float* ZeroingSampleArray::data() const { return storage_ ? storage_->data() : nullptr; }

void ZeroingSampleArray::appendZeroingOnGrowth(std::span<const float> samples) {
  if (samples.empty()) return;
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max() / sizeof(float);
  // Checked against kMax so that `needed`, and the byte count derived from it, cannot overflow.
  if (samples.size() > kMax - count_) throw std::length_error("sample array too long");
  const std::size_t needed = count_ + samples.size();
  std::shared_ptr<Storage> old;
  if (needed > capacity_) {
    // Doubling saturates at kMax; e.g. capacity 0 with 10 samples grows to minimumGrowth (16000),
    // and 16000 grows to 32000.
    const std::size_t doubled = capacity_ <= kMax / 2 ? 2 * capacity_ : kMax;
    old = relocate(std::max({doubled, needed, minimumGrowth}));
  }
  // memmove, and while the old storage is still held: `samples` may point into either.
  std::memmove(storage_->data() + count_, samples.data(), samples.size() * sizeof(float));
  count_ = needed;
  // Keeps the storage's wipe length in step with the array, since the last holder reads it after
  // the array has moved on.
  storage_->used = count_;
}

void ZeroingSampleArray::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  relocate(capacity);
}

std::shared_ptr<ZeroingSampleArray::Storage> ZeroingSampleArray::relocate(std::size_t capacity) {
  auto moved = std::make_shared<Storage>(capacity);
  // An empty array may have no storage yet, so the copy is skipped.
  if (count_ > 0) std::memcpy(moved->data(), storage_->data(), count_ * sizeof(float));
  moved->used = count_;
  capacity_ = capacity;
  // Returns the previous block, so the caller decides how long it lives before it is wiped.
  return std::exchange(storage_, std::move(moved));
}

void ZeroingSampleArray::clear() noexcept {
  storage_.reset();
  count_ = 0;
  capacity_ = 0;
}

ZeroingSampleArray::View ZeroingSampleArray::view(std::size_t offset, std::size_t count) const {
  // Written as a subtraction so that offset + count cannot overflow.
  if (offset > count_ || count > count_ - offset) throw std::out_of_range("sample array view out of range");
  return View(storage_, samples().subspan(offset, count));
}

}  // namespace quorvel
