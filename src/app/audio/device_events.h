#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// Tells the capture when the system's inputs change. Handlers run on the GUI thread, never
// after their listener is gone.
class DeviceEvents {
 public:
  enum class Property {
    defaultInput,  // the system's default input (system-wide)
    deviceList,    // inputs came or went (system-wide)
    nominalRate,   // the device's sample rate changed
    alive,         // the device went away or stopped working
  };

  // Registered while it lives.
  class Listener {
   public:
    virtual ~Listener() = default;
  };

  virtual ~DeviceEvents() = default;
  // `device` only for the per-device properties.
  [[nodiscard]] virtual std::unique_ptr<Listener> listen(Property property, std::optional<std::uint32_t> device,
                                                         std::function<void()> onChange) = 0;
};

}  // namespace quorvel
