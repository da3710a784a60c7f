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

  std::span<const std::byte> bytes() const;
  const std::byte* data() const { return bytes().data(); }
  std::size_t size() const { return bytes().size(); }
  bool empty() const { return size() == 0; }

 private:
  struct Storage;
  // A malloc'ed copy of `bytes`; `release` frees it, also when adopting it fails.
  static Data copyReleasedBy(std::span<const std::byte> bytes, Release release);
  explicit Data(std::shared_ptr<const Storage> storage) : storage_(std::move(storage)) {}
  std::shared_ptr<const Storage> storage_;
};

}  // namespace quorvel
