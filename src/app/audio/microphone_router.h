#pragma once

#include <optional>

#include "app/audio/audio_device_providing.h"
#include "app/audio/microphone_selection.h"

namespace quorvel {

// Keeps the current choice of input device and says when the device to record from changed.
// GUI thread.
class MicrophoneRouter {
 public:
  MicrophoneRouter(AudioDeviceProviding& devices, QuorvelConfig::Microphone setting)
      : devices_(devices), setting_(setting) {}

  QuorvelConfig::Microphone setting() const { return setting_; }
  void setSetting(QuorvelConfig::Microphone setting) { setting_ = setting; }
  const std::optional<MicrophoneSelection>& current() const { return current_; }
  void clearCurrent() { current_.reset(); }

  // Chooses again; returns the choice when its device (by id) differs from the current one's,
  // when there was none, or when `force` is set. The choice always becomes the current one.
  std::optional<MicrophoneSelection> refresh(bool force);
  // With setting builtIn: chooses again when the lid moved since the current choice.
  std::optional<MicrophoneSelection> refreshIfLidChanged();

 private:
  AudioDeviceProviding& devices_;  // not owned
  QuorvelConfig::Microphone setting_;
  std::optional<MicrophoneSelection> current_;
};

}  // namespace quorvel
