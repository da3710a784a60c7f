#pragma once

#include <cstdint>
#include <functional>

namespace quorvel {

// The app's only source of hotkey events: every change of the modifier keys, with the key and
// its own time (uptime seconds), whichever window has the focus. GUI thread only.
class HotkeyMonitor {
 public:
  using FlagsChanged = std::function<void(std::uint64_t flags, std::uint16_t keyCode, double time)>;
  virtual ~HotkeyMonitor() = default;
  // Once its listener (the recording controller) set `onFlagsChanged`; a second call installs
  // nothing more.
  virtual void start() = 0;
  // Hands `onFlagsChanged`, in order, every event already received whose time is earlier than
  // `time`, before something is decided at that time; later events keep their turn.
  virtual void deliverEarlierThan(double time) = 0;
  // The hotkey's key (`keyCode`, the logic's code, as events carry it): its press and release
  // must not reach the app in front as a lone tap of that modifier.
  virtual void guardLoneTap(std::uint16_t keyCode) = 0;
  FlagsChanged onFlagsChanged;
};

}  // namespace quorvel
