/*
 * Plays dictation cues through a SoundLibrary. Each cue's sound is loaded on its first play and
 * cached; a failed load leaves no cache entry, so the next play tries again.
 */
#include "app/hud/sounds.h"

#include "app/hud/sound_library.h"

namespace quorvel {

Sounds::Sounds(std::unique_ptr<SoundLibrary> library) : library_(std::move(library)) {}

Sounds::~Sounds() = default;

std::string_view Sounds::rawValue(Cue cue) {
  switch (cue) {
    case Cue::start:
      return "Tink";
    case Cue::stop:
      return "Pop";
    case Cue::error:
      break;
  }
  return "Basso";
}

void Sounds::play(Cue cue) {
  if (!enabled_) return;
  auto& sound = cache_[cue];
  if (!sound) sound = library_->load(rawValue(cue));
  if (!sound) {
    // operator[] has already inserted an empty entry, so it is erased to keep the cache free of
    // nulls.
    cache_.erase(cue);
    return;
  }
  sound->stop();
  sound->setVolume(kVolume);
  sound->play();
}

}  // namespace quorvel
