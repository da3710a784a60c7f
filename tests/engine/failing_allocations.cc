/*
 * Replaces every global operator new and delete with versions built on malloc, posix_memalign and
 * free. A size threshold, set by a FailingAllocations and restored when it is destroyed, makes
 * each request of at least that many bytes fail. The throwing forms then raise std::bad_alloc, and
 * the nothrow forms return null.
 */
#include "failing_allocations.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace quorvel::test {
namespace {

// Relaxed ordering is enough because only this value is read and no other memory depends on it.
// The maximum keeps every allocation below the threshold.
std::atomic<std::size_t> failFrom{std::numeric_limits<std::size_t>::max()};

void* allocate(std::size_t size, std::size_t alignment = 0) {
  // The threshold is checked before the zero-size bump, so FailingAllocations(0) fails even
  // requests for 0 bytes.
  if (size >= failFrom.load(std::memory_order_relaxed)) return nullptr;
  // malloc(0) may return null, which the callers would take for a failure.
  if (size == 0) size = 1;
  // Alignments up to alignof(std::max_align_t), including the default 0, are already met by
  // malloc.
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  void* p = nullptr;
  // posix_memalign returns nonzero on error and leaves no block, so null is returned then.
  return ::posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

void* allocateOrThrow(std::size_t size, std::size_t alignment = 0) {
  void* p = allocate(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

// Setting a new threshold replaces the old one, and a destructor always restores the maximum.
FailingAllocations::FailingAllocations(std::size_t bytes) { failFrom = bytes; }
FailingAllocations::~FailingAllocations() { failFrom = std::numeric_limits<std::size_t>::max(); }

}  // namespace quorvel::test

using quorvel::test::allocate;
using quorvel::test::allocateOrThrow;

// Throwing forms go through allocateOrThrow; std::align_val_t is passed as the byte alignment.
void* operator new(std::size_t n) { return allocateOrThrow(n); }
void* operator new[](std::size_t n) { return allocateOrThrow(n); }
// Nothrow forms must not throw, so they return allocate's null directly.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) { return allocateOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocateOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a));
}
// Every delete form calls free, because free releases both malloc and posix_memalign blocks; the
// size and alignment arguments are not needed.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
