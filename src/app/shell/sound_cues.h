#pragma once

#include "app/dictation/cues.h"

namespace quorvel {

class Sounds;

// The dictation's cues as the bundle's sounds. GUI thread only; `sounds` must outlive this.
class SoundCues final : public Cues {
 public:
  explicit SoundCues(Sounds& sounds) : sounds_(sounds) {}

  void play(Cue cue) override;
  void setEnabled(bool enabled) override;

 private:
  Sounds& sounds_;
};

}  // namespace quorvel
