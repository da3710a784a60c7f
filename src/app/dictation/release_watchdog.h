#pragma once

#include <cstdint>
#include <functional>

#include "app/support/scheduler.h"
#include "platform/log/logger.h"

namespace quorvel {

class HotkeyMonitor;
class HotkeyStateMachine;
class KeyState;

// Catches a hotkey release the desktop never reported: while the machine holds, it reads the
// keys every `interval`, and three reads in a row without the hotkey down make a release, once
// the events stamped before now have been handed on (a release only read late is no missed
// one). GUI thread only; every collaborator must outlive it.
class ReleaseWatchdog {
 public:
  // The made-up event, as the hotkey monitor would have handed it on.
  using Release = std::function<void(std::uint64_t flags, std::uint16_t keyCode, double time)>;

  struct Environment {
    Scheduler& scheduler;
    const HotkeyStateMachine& machine;
    const KeyState& keys;
    HotkeyMonitor& hotkeys;
    Release release;
  };

  static constexpr double interval = 0.25;

  explicit ReleaseWatchdog(Environment environment);

  // Watches the hold under way, counting from nothing; it stops by itself when the hold ends.
  void start();
  void stop() { timer_.cancel(); }

 private:
  void check();

  Scheduler& scheduler_;
  const HotkeyStateMachine& machine_;
  const KeyState& keys_;
  HotkeyMonitor& hotkeys_;
  const Release release_;
  const Logger log_;
  int misses_ = 0;
  Scheduler::Timer timer_;
};

}  // namespace quorvel
