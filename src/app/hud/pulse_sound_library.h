#pragma once

#include <filesystem>
#include <memory>

#include "app/hud/sound_library.h"

namespace quorvel {

// Cue sounds from `<folder>/<name>.wav` (16-bit mono 16 kHz), played through PulseAudio (or
// PipeWire's PulseAudio service) on a connection of their own that runs on its own thread. The
// volume is applied to the samples, so the cue never changes a volume the user set. With no
// sound server the sounds are silent. A play that comes while the connection is being made
// (the first one, or the first after the server restarted) is played once it is up.
class PulseSoundLibrary final : public SoundLibrary {
 public:
  explicit PulseSoundLibrary(std::filesystem::path folder);
  ~PulseSoundLibrary() override;

  std::unique_ptr<Sound> load(std::string_view name) override;

  struct Connection;

 private:
  std::filesystem::path folder_;
  std::shared_ptr<Connection> connection_;  // made on the first load
};

}  // namespace quorvel
