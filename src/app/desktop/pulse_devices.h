#pragma once

#include <optional>

#include "app/audio/audio_device_providing.h"
#include "app/desktop/lid_switch.h"
#include "platform/audio/pulse_source_info.h"

namespace quorvel {

class PulseConnection;
class PulseDeviceEvents;

// The system's inputs as the sound server lists them. Monitors of outputs are no microphones
// and a source whose active port is unplugged is not usable. A laptop's internal and headset
// microphones are often two ports of one source that the server switches on jack insertion:
// that is one device here, as choosing a port would change it for the whole system. GUI thread.
class PulseDevices final : public AudioDeviceProviding {
 public:
  // `connection` and `events` outlive this object.
  PulseDevices(PulseConnection& connection, PulseDeviceEvents& events, LidSwitch lid = LidSwitch());

  std::vector<AudioInputDevice> inputDevices() override;
  std::optional<std::uint32_t> defaultInputDevice() override;
  bool isLidClosed() override { return lid_.isClosed(); }

  // The device a source stands for; none for monitors and unplugged sources.
  static std::optional<AudioInputDevice> device(const PulseSourceInfo& source);

 private:
  PulseConnection& connection_;  // not owned
  PulseDeviceEvents& events_;    // not owned
  LidSwitch lid_;
};

}  // namespace quorvel
