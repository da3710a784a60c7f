/*
 * Holds the last device choice and compares each new choice with it by device id;
 * refreshIfLidChanged chooses again only when the lid differs from the state the last choice was
 * made with.
 */
#include "app/audio/microphone_router.h"

#include <vector>

#include "app/audio/microphone_choice.h"

namespace quorvel {

std::optional<MicrophoneSelection> MicrophoneRouter::refresh(bool force) {
  const std::vector<AudioInputDevice> inputs = devices_.inputDevices();
  MicrophoneSelection selection =
      MicrophoneChoice::select(setting_, inputs, devices_.defaultInputDevice(), devices_.isLidClosed());
  bool changed = force || !current_;
  if (!changed) {
    const std::optional<AudioInputDevice>& was = current_->device;
    const std::optional<AudioInputDevice>& is = selection.device;
    // Example: id 4 to id 4 is no change; id 4 to none, or none to id 4, is one.
    changed = was.has_value() != is.has_value() || (was && was->id != is->id);
  }
  current_ = selection;
  if (!changed) return std::nullopt;
  return selection;
}

std::optional<MicrophoneSelection> MicrophoneRouter::refreshIfLidChanged() {
  if (setting_ != QuorvelConfig::Microphone::builtIn || !current_) return std::nullopt;
  if (devices_.isLidClosed() == current_->lidClosed) return std::nullopt;
  return refresh(false);
}

}  // namespace quorvel
