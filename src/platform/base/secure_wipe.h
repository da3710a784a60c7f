#pragma once

#include <cstddef>
#include <functional>

namespace quorvel {

// Overwrites `size` bytes at `ptr` with zeros in a way the compiler cannot drop.
void secureWipe(void* ptr, std::size_t size);

// Test seam: called with every wiped range before it is wiped (nullptr to clear). Not thread-safe
// against concurrent wipes; set it before the code under test runs.
void setSecureWipeObserverForTesting(std::function<void(const void*, std::size_t)> observer);

}  // namespace quorvel
