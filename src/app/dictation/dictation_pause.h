#pragma once

namespace quorvel {

// The push-to-talk machine's pause switch, as the status menu drives it.
class DictationPause {
 public:
  virtual ~DictationPause() = default;

  // False while dictation is paused. Setting it also sets the shown dictation state to match.
  virtual bool dictationEnabled() const = 0;
  virtual void setDictationEnabled(bool enabled) = 0;
};

}  // namespace quorvel
