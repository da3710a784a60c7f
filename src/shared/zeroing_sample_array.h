#pragma once

#include <cstddef>
#include <memory>
#include <span>

namespace quorvel {

// A growable sample store that never hands memory back to the allocator with samples in it:
// growth wipes the old storage, and so do clear() and the destructor. It offers no plain
// resize or push_back, which would move the samples without wiping. Move-only; a copy of a
// range goes through `ZeroingSamples::copying`.
class ZeroingSampleArray {
 public:
  // Room reserved by the first growth: one second at 16 kHz.
  static constexpr std::size_t minimumGrowth = 16000;

  ZeroingSampleArray() = default;
  ZeroingSampleArray(ZeroingSampleArray&& other) noexcept;
  ZeroingSampleArray& operator=(ZeroingSampleArray&& other) noexcept;
  ZeroingSampleArray(const ZeroingSampleArray&) = delete;
  ZeroingSampleArray& operator=(const ZeroingSampleArray&) = delete;
  ~ZeroingSampleArray() { clear(); }

  // Appends in order. When the samples do not fit, moves to storage for
  // max(2 * capacity, needed, minimumGrowth) samples and wipes the old storage before
  // releasing it. `samples` may be a view into this array.
  void appendZeroingOnGrowth(std::span<const float> samples);

  // Makes room for at least `capacity` samples; a move wipes the old storage, as growth does.
  void reserve(std::size_t capacity);

  // Wipes the samples in use and releases the storage.
  void clear() noexcept;

  // Valid until the next append, clear or move.
  std::span<const float> samples() const { return {storage_.get(), count_}; }
  const float* data() const { return storage_.get(); }
  std::size_t size() const { return count_; }
  std::size_t capacity() const { return capacity_; }

 private:
  // Copies the samples into new storage for `capacity` samples and returns the old storage,
  // still to be wiped.
  std::unique_ptr<float[]> relocate(std::size_t capacity);

  std::unique_ptr<float[]> storage_;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace quorvel
