/*
 * Maps each dictation cue onto the matching `Sounds` cue and passes enabling through. It has no
 * state beyond the referenced `Sounds`.
 */
#include "app/shell/sound_cues.h"

#include "app/hud/sounds.h"

namespace quorvel {

void SoundCues::play(Cue cue) {
  // The switch covers the three cues; any other value plays nothing.
  switch (cue) {
    case Cue::start: sounds_.play(Sounds::Cue::start); break;
    case Cue::stop: sounds_.play(Sounds::Cue::stop); break;
    case Cue::error: sounds_.play(Sounds::Cue::error); break;
  }
}

void SoundCues::setEnabled(bool enabled) { sounds_.setEnabled(enabled); }

}  // namespace quorvel
