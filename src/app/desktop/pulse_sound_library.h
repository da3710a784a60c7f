#pragma once

#include <filesystem>
#include <memory>

#include "app/hud/sound_library.h"

namespace quorvel {

class PulseConnection;

// Cue sounds from `<folder>/<name>.wav` (16-bit mono 16 kHz), played through the app's
// connection to the sound server. The volume is applied to the samples, so the cue never
// changes a volume the user set. With no sound server the sounds are silent. A play that comes
// while the connection is being made (or made again after the server restarted) is played once
// it is up. `connection` outlives the library and every sound it loads.
class PulseSoundLibrary final : public SoundLibrary {
 public:
  PulseSoundLibrary(std::filesystem::path folder, PulseConnection& connection);

  std::unique_ptr<Sound> load(std::string_view name) override;

 private:
  std::filesystem::path folder_;
  PulseConnection& connection_;  // not owned
};

}  // namespace quorvel
