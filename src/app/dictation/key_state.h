#pragma once

#include <cstdint>

namespace quorvel {

// The keyboard's modifier keys as they are now. GUI thread only.
class KeyState {
 public:
  virtual ~KeyState() = default;
  // The modifier-flag word (ModifierFlags) of the keys held down now.
  virtual std::uint64_t modifierFlags() const = 0;
};

}  // namespace quorvel
