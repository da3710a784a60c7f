#pragma once

#include <cstddef>
#include <memory>
#include <span>

namespace quorvel {

// A growable sample store that never hands memory back with samples in it. Its storage is an
// anonymous mapping of its own, so each growth stage goes back to the system at once instead of
// staying in the allocator's heap; a storage is wiped, then unmapped, when the array has moved
// on from it (growth, clear(), destruction) and no view holds it. It offers no plain resize or
// push_back, which would move the samples without wiping. Move-only; a copy of a range goes
// through `ZeroingSamples::copying`.
class ZeroingSampleArray {
  class Storage;

 public:
  // Room reserved by the first growth: one second at 16 kHz.
  static constexpr std::size_t minimumGrowth = 16000;

  // Samples the array held when the view was made, readable on any thread while it lives:
  // appends write past them, and a move leaves the old storage to the view until it goes.
  class View {
   public:
    View() = default;
    std::span<const float> samples() const { return samples_; }

   private:
    friend class ZeroingSampleArray;
    View(std::shared_ptr<const Storage> storage, std::span<const float> samples)
        : storage_(std::move(storage)), samples_(samples) {}

    std::shared_ptr<const Storage> storage_;
    std::span<const float> samples_;
  };

  ZeroingSampleArray() = default;
  ZeroingSampleArray(ZeroingSampleArray&& other) noexcept;
  ZeroingSampleArray& operator=(ZeroingSampleArray&& other) noexcept;
  ZeroingSampleArray(const ZeroingSampleArray&) = delete;
  ZeroingSampleArray& operator=(const ZeroingSampleArray&) = delete;
  ~ZeroingSampleArray() { clear(); }

  // Appends in order. When the samples do not fit, moves to storage for
  // max(2 * capacity, needed, minimumGrowth) samples and lets the old storage go (wiped).
  // `samples` may be a view into this array. Throws std::bad_alloc when no storage is mapped.
  void appendZeroingOnGrowth(std::span<const float> samples);

  // Makes room for at least `capacity` samples; a move lets the old storage go, as growth does.
  void reserve(std::size_t capacity);

  // Lets the storage go (wiped) and empties the array.
  void clear() noexcept;

  // `count` samples from `offset`, within size().
  View view(std::size_t offset, std::size_t count) const;

  // Valid until the next append, clear or move.
  std::span<const float> samples() const { return {data(), count_}; }
  const float* data() const;
  std::size_t size() const { return count_; }
  std::size_t capacity() const { return capacity_; }

 private:
  // Copies the samples into new storage for `capacity` samples and returns the old storage,
  // which goes (wiped) with its last holder.
  std::shared_ptr<Storage> relocate(std::size_t capacity);

  std::shared_ptr<Storage> storage_;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace quorvel
