#pragma once

#include <functional>

namespace quorvel {

// What the status item and the app delegate drive of the dictation pipeline.
class IRecordingControl {
 public:
  virtual ~IRecordingControl() = default;

  // The push-to-talk machine's switch: false while dictation is paused. Setting it also sets
  // the shown dictation state to match.
  virtual bool dictationEnabled() const = 0;
  virtual void setDictationEnabled(bool enabled) = 0;
  // Reads the settings store again.
  virtual void applyConfig() = 0;
  virtual void prepareMicrophone() = 0;

  // Runs when a dictation was refused for a missing permission.
  std::function<void()> onPermissionNeeded;
};

}  // namespace quorvel
