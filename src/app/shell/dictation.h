#pragma once

namespace quorvel {

class DictationPause;

// The dictation pipeline as the launch sees it: its pause switch for the status menu, and its
// microphone, prepared before the hotkey starts.
class Dictation {
 public:
  virtual ~Dictation() = default;
  virtual DictationPause& pause() = 0;
  virtual void prepareMicrophone() = 0;
};

}  // namespace quorvel
