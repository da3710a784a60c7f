#pragma once

#include <optional>

#include "app/audio/audio_error.h"
#include "app/audio/render_failures.h"

namespace quorvel {

// One opened input device. While started it delivers 16 kHz mono samples into the capture's
// buffer whenever the capture's gate is open; stopped, no server stream is left behind.
// Dropping it stops it. GUI thread.
class InputUnit {
 public:
  virtual ~InputUnit() = default;
  [[nodiscard]] virtual std::optional<AudioError> start() = 0;
  virtual void stop() = 0;
  // Blocks the unit could not read, since the last take.
  virtual RenderFailures& failures() = 0;
};

}  // namespace quorvel
