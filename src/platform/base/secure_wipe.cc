#include "platform/base/secure_wipe.h"

#include <string.h>

#include <utility>

namespace quorvel {
namespace {
std::function<void(const void*, std::size_t)>& observer() {
  static std::function<void(const void*, std::size_t)> o;
  return o;
}
}  // namespace

void secureWipe(void* ptr, std::size_t size) {
  if (ptr == nullptr || size == 0) return;
  if (auto& o = observer()) o(ptr, size);
  explicit_bzero(ptr, size);
}

void setSecureWipeObserverForTesting(std::function<void(const void*, std::size_t)> o) {
  observer() = std::move(o);
}

}  // namespace quorvel
