/*
 * Builds Data values on shared ownership. Copies and adoptions go into a Storage whose destructor
 * calls the release routine once, when the last shared_ptr to it goes. Views keep any owner alive,
 * and slices share the owner of the bytes they cut. Empty input gives an empty Data with no owner
 * and no allocation.
 */
#include "platform/base/data.h"

#include <cassert>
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
    // A null release leaves the memory alone.
    if (release != nullptr) release(ptr, size);
  }
  void* ptr;
  std::size_t size;
  Release release;
};

Data Data::copyReleasedBy(std::span<const std::byte> bytes, Release release) {
  if (bytes.empty()) return Data();
  void* p = std::malloc(bytes.size());
  // The empty check above avoids malloc of zero, so a null here always means failure.
  if (p == nullptr) throw std::bad_alloc();
  std::memcpy(p, bytes.data(), bytes.size());
  try {
    // make_shared may throw bad_alloc; the copy is then released here, since no Storage took it.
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
    // The copy is wiped before it is freed, so its bytes do not stay behind in freed heap memory.
    secureWipe(ptr, size);
    std::free(ptr);
  });
}

Data Data::adopt(void* ptr, std::size_t size, Release release) {
  auto storage = std::make_shared<const Storage>(ptr, size, release);
  return Data(std::move(storage), {static_cast<const std::byte*>(ptr), size});
}

Data Data::view(std::shared_ptr<const void> owner, std::span<const std::byte> bytes) {
  return Data(std::move(owner), bytes);
}

Data Data::slice(std::size_t offset, std::size_t size) const {
  // Writing the check as size against size minus offset keeps a large offset plus size from
  // wrapping around; it runs only in debug builds.
  assert(offset <= bytes_.size() && size <= bytes_.size() - offset);
  return Data(owner_, bytes_.subspan(offset, size));
}

}  // namespace quorvel
