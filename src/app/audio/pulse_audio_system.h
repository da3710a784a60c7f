#pragma once

#include <memory>
#include <string>

#include "app/audio/lid_switch.h"

namespace quorvel {

class AudioDeviceProviding;
class DeviceEvents;
class InputBackend;
class PulseConnection;
class Scheduler;

// The sound server behind the capture: one connection, its device list, its listeners and
// its input units. The app makes one at start and lends its connection to the cues and the
// microphone check too. Outlives every capture and every user of the connection. GUI thread.
class PulseAudioSystem {
 public:
  struct Options {
    std::string server;  // empty: the user's default server
    LidSwitch lid;
  };

  // `scheduler` carries the server's events to the GUI thread; it outlives this object.
  PulseAudioSystem(Scheduler& scheduler, Options options);
  ~PulseAudioSystem();
  PulseAudioSystem(const PulseAudioSystem&) = delete;
  PulseAudioSystem& operator=(const PulseAudioSystem&) = delete;

  AudioDeviceProviding& devices();
  InputBackend& backend();
  DeviceEvents& events();
  PulseConnection& connection();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace quorvel
