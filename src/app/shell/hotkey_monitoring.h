#pragma once

#include <cstdint>
#include <functional>

namespace quorvel {

// The global hotkey source: every change of the modifier keys, with the key and its time.
class IHotkeyMonitor {
 public:
  using FlagsChanged = std::function<void(std::uint64_t flags, std::uint16_t keyCode, double time)>;
  virtual ~IHotkeyMonitor() = default;
  virtual void start() = 0;
  FlagsChanged onFlagsChanged;
};

}  // namespace quorvel
