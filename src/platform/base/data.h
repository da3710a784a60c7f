#pragma once

#include <cstddef>
#include <memory>
#include <span>

namespace quorvel {

// Immutable bytes shared by cheap copies. The release routine runs once, when the last copy
// goes, on whichever thread drops it; it must be thread-safe and must not throw.
class Data {
 public:
  using Release = void (*)(void* ptr, std::size_t size);

  Data() = default;  // empty

  static Data copying(std::span<const std::byte> bytes);
  // For bytes that may be sensitive (audio): the copy is wiped before it is freed.
  static Data zeroingCopy(std::span<const std::byte> bytes);
  // Takes ownership of `ptr` (`size` bytes); `release(ptr, size)` frees it.
  static Data adopt(void* ptr, std::size_t size, Release release);
  // `bytes`, which `owner` keeps valid; the owner goes when the last copy does.
  static Data view(std::shared_ptr<const void> owner, std::span<const std::byte> bytes);

  // `size` bytes from `offset` (both within these bytes), sharing their storage.
  Data slice(std::size_t offset, std::size_t size) const;

  std::span<const std::byte> bytes() const { return bytes_; }
  const std::byte* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }

 private:
  struct Storage;
  // A malloc'ed copy of `bytes`; `release` frees it, also when adopting it fails.
  static Data copyReleasedBy(std::span<const std::byte> bytes, Release release);
  Data(std::shared_ptr<const void> owner, std::span<const std::byte> bytes)
      : owner_(std::move(owner)), bytes_(bytes) {}
  std::shared_ptr<const void> owner_;
  std::span<const std::byte> bytes_;
};

}  // namespace quorvel
