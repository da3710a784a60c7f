#pragma once

#include <optional>

#include "app/dictation/secure_input_blocker.h"
#include "app/dictation/secure_input_copy.h"

namespace quorvel {

// What the status menu and the help window read of the blocked-typing monitor.
class ISecureInputMonitor {
 public:
  virtual ~ISecureInputMonitor() = default;
  virtual const std::optional<SecureInputBlocker>& blocker() const = 0;
  // Reads the probe again, so a blocker that has gone is dropped at once.
  virtual void tick() = 0;
  virtual const SecureInputCopy& copy() const = 0;
};

}  // namespace quorvel
