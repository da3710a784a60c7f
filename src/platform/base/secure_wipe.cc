#include "platform/base/secure_wipe.h"

#include <string.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace quorvel {
namespace {
// Wipes happen on any thread, also while a test installs or removes its observer; the flag keeps
// the lock off the path when nobody observes.
struct Observer {
  std::mutex mutex;
  std::function<void(const void*, std::size_t)> function;  // guarded by mutex
  std::atomic<bool> set{false};
};

Observer& observer() {
  static Observer o;
  return o;
}
}  // namespace

void secureWipe(void* ptr, std::size_t size) {
  if (ptr == nullptr || size == 0) return;
  if (Observer& o = observer(); o.set.load(std::memory_order_acquire)) {
    std::lock_guard lock(o.mutex);
    if (o.function) o.function(ptr, size);
  }
  explicit_bzero(ptr, size);
}

void setSecureWipeObserverForTesting(std::function<void(const void*, std::size_t)> function) {
  Observer& o = observer();
  std::lock_guard lock(o.mutex);
  o.function = std::move(function);
  o.set.store(static_cast<bool>(o.function), std::memory_order_release);
}

}  // namespace quorvel
