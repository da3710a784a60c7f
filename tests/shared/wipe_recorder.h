/*
 * Collects, in order, each pointer and byte count reported to the secure-wipe observer while one
 * recorder lives: construction installs the hook and destruction clears it, so a later test sees
 * no leftover observer.
 */
#pragma once

#include <cstddef>
#include <vector>

#include "platform/base/secure_wipe.h"

namespace quorvel::testing {

// Records every secureWipe range while it lives.
class WipeRecorder {
 public:
  struct Wipe {
    const void* ptr;
    std::size_t size;
    friend bool operator==(const Wipe&, const Wipe&) = default;
  };

  WipeRecorder() {
    setSecureWipeObserverForTesting(
        [this](const void* ptr, std::size_t size) { wipes_.push_back({ptr, size}); });
  }
  ~WipeRecorder() { setSecureWipeObserverForTesting(nullptr); }
  // Copying is deleted because the installed lambda captures this, so a copy would still be
  // reported into the original's list.
  WipeRecorder(const WipeRecorder&) = delete;
  WipeRecorder& operator=(const WipeRecorder&) = delete;

  const std::vector<Wipe>& wipes() const { return wipes_; }

 private:
  std::vector<Wipe> wipes_;
};

}  // namespace quorvel::testing
