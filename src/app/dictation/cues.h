#pragma once

namespace quorvel {

// The audio cues of a dictation (the app's are the bundle's sounds, `Sounds`). GUI thread only.
class Cues {
 public:
  enum class Cue { start, stop, error };

  virtual ~Cues() = default;
  virtual void play(Cue cue) = 0;
  // The `sounds` setting.
  virtual void setEnabled(bool enabled) = 0;
};

}  // namespace quorvel
