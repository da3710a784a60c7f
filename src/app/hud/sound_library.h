#pragma once

#include <memory>
#include <string_view>

namespace quorvel {

// One loaded cue sound.
class Sound {
 public:
  virtual ~Sound() = default;
  virtual void stop() = 0;
  virtual void setVolume(double linear) = 0;
  virtual void play() = 0;
};

// Loads cue sounds by name ("Tink"); the desktop's plays through the sound server, tests use a fake.
class SoundLibrary {
 public:
  virtual ~SoundLibrary() = default;
  // Null when there is no such sound or it cannot be read.
  virtual std::unique_ptr<Sound> load(std::string_view name) = 0;
};

}  // namespace quorvel
