#include "platform/base/data.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/base/secure_wipe.h"

namespace quorvel {

struct Data::Storage {
  Storage(void* p, std::size_t n, Release r) : ptr(p), size(n), release(r) {}
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;
  ~Storage() {
    if (release != nullptr) release(ptr, size);
  }
  void* ptr;
  std::size_t size;
  Release release;
};

Data Data::copyReleasedBy(std::span<const std::byte> bytes, Release release) {
  if (bytes.empty()) return Data();
  void* p = std::malloc(bytes.size());
  if (p == nullptr) throw std::bad_alloc();
  std::memcpy(p, bytes.data(), bytes.size());
  try {
    return adopt(p, bytes.size(), release);
  } catch (...) {
    release(p, bytes.size());
    throw;
  }
}

Data Data::copying(std::span<const std::byte> bytes) {
  return copyReleasedBy(bytes, [](void* ptr, std::size_t) { std::free(ptr); });
}

Data Data::zeroingCopy(std::span<const std::byte> bytes) {
  return copyReleasedBy(bytes, [](void* ptr, std::size_t size) {
    secureWipe(ptr, size);
    std::free(ptr);
  });
}

Data Data::adopt(void* ptr, std::size_t size, Release release) {
  return Data(std::make_shared<const Storage>(ptr, size, release));
}

std::span<const std::byte> Data::bytes() const {
  if (!storage_) return {};
  return {static_cast<const std::byte*>(storage_->ptr), storage_->size};
}

}  // namespace quorvel
