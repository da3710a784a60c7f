#pragma once

#include <map>
#include <memory>
#include <string_view>

#include "app/dictation/cues.h"

namespace quorvel {

class Sound;
class SoundLibrary;

// The audio cues of a dictation. Each cue is loaded once and kept; playing a cue that still
// sounds restarts it. A cue that cannot be loaded is skipped silently and tried again next
// time; with no sound server the cues are silent. GUI thread.
class Sounds final : public Cues {
 public:
  static constexpr double kVolume = 0.3;

  explicit Sounds(std::unique_ptr<SoundLibrary> library);
  ~Sounds() override;
  Sounds(const Sounds&) = delete;
  Sounds& operator=(const Sounds&) = delete;

  // The sound's name, which is also its file's name in the bundle's Resources ("Tink.wav").
  static std::string_view rawValue(Cue cue);

  // The `sounds` setting; true until the pipeline copies the setting in.
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }

  void play(Cue cue) override;

 private:
  std::unique_ptr<SoundLibrary> library_;
  std::map<Cue, std::unique_ptr<Sound>> cache_;
  bool enabled_ = true;
};

}  // namespace quorvel
