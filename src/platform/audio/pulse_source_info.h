#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

// What the sound server says about one source.
struct PulseSourceInfo {
  enum class Availability { unknown, no, yes };

  std::uint32_t index = 0;
  std::string name;
  std::string description;
  bool isMonitor = false;  // the monitor of a sink: what plays, not a microphone
  std::string formFactor;  // device.form_factor ("internal", "headset", …) or empty
  std::string bus;         // device.bus ("pci", "usb", "bluetooth", …) or empty
  std::string activePort;  // name of the active port, empty when it has none
  Availability activePortAvailable = Availability::unknown;
  std::uint32_t sampleRate = 0;
  std::uint8_t channels = 0;

  friend bool operator==(const PulseSourceInfo&, const PulseSourceInfo&) = default;
};

}  // namespace quorvel
