#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/desktop/lid_switch.h"

namespace quorvel {

class AudioDeviceProviding;
class DeviceEvents;
class InputBackend;
class MicrophoneProbe;
class Scheduler;
class SoundLibrary;

// The app's one client of the sound server and everything over it: the microphone's devices,
// input and events for the capture, the microphone check and the cues. There is no null
// variant: a server may come up after the app, so "not connected yet" is the connection's own
// state, which each part already answers (no devices, unknown, silent) until it is up.
// GUI thread; outlives every capture, probe answer and cue it hands out.
class DesktopSound {
 public:
  struct Options {
    std::string server;  // empty: the user's default server
    LidSwitch lid;
  };

  // `scheduler` carries the server's events and answers to the GUI thread; it outlives this.
  DesktopSound(Scheduler& scheduler, Options options);
  ~DesktopSound();
  DesktopSound(const DesktopSound&) = delete;
  DesktopSound& operator=(const DesktopSound&) = delete;

  AudioDeviceProviding& microphoneDevices();
  InputBackend& microphoneInput();
  DeviceEvents& microphoneEvents();
  MicrophoneProbe& microphoneProbe();
  // Cue sounds from `<folder>/<name>.wav`, played over the same connection.
  std::unique_ptr<SoundLibrary> cues(std::filesystem::path folder);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace quorvel
