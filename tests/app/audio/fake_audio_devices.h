/*
 * Stands in for the hardware query: the device list, system default and lid state are public
 * fields the test sets, and each override returns them as they stand. The helpers build typical
 * devices, with default ids for two of them.
 */
#pragma once

#include <optional>
#include <vector>

#include "app/audio/audio_device_providing.h"

namespace quorvel::test {

// Hardware as the test sets it.
class FakeAudioDevices final : public AudioDeviceProviding {
 public:
  // Returned by value, so later edits to `inputs` leave a list already handed out unchanged.
  std::vector<AudioInputDevice> inputDevices() override { return inputs; }
  std::optional<std::uint32_t> defaultInputDevice() override { return systemDefault; }
  bool isLidClosed() override { return lidClosed; }

  std::vector<AudioInputDevice> inputs;
  std::optional<std::uint32_t> systemDefault;
  bool lidClosed = false;
};

inline AudioInputDevice internalMic(std::uint32_t id = 80) { return {id, "Internal Microphone", true, true, "internal"}; }
inline AudioInputDevice headset(std::uint32_t id = 95) { return {id, "USB Headset", false, false, "usb"}; }
inline AudioInputDevice builtInLine(std::uint32_t id) { return {id, "Line In", true, false, "line"}; }

}  // namespace quorvel::test
