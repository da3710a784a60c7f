#include "shared/zeroing_pcm.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/base/secure_wipe.h"

namespace quorvel {
namespace {
void wipeAndFree(void* ptr, std::size_t size) {
  secureWipe(ptr, size);
  std::free(ptr);
}
}  // namespace

Data zeroingPCM(std::span<const float> samples) {
  const std::size_t size = samples.size_bytes();
  if (size == 0 || samples.data() == nullptr) return Data();
  void* block = std::malloc(size);
  if (block == nullptr) throw std::bad_alloc();
  std::memcpy(block, samples.data(), size);
  try {
    return Data::adopt(block, size, &wipeAndFree);
  } catch (...) {
    wipeAndFree(block, size);
    throw;
  }
}

}  // namespace quorvel
