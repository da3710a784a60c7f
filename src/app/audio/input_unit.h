#pragma once

#include <functional>
#include <optional>

#include "app/audio/audio_error.h"
#include "app/audio/render_failures.h"

namespace quorvel {

// One opened input device. While started it delivers 16 kHz mono samples into its lane of the
// capture's relay whenever the capture's gate is open; stopped, no server stream is left
// behind. It records from its own device only and ends when that goes. Dropping it stops it.
// GUI thread.
class InputUnit {
 public:
  // The unit stopped recording for good: it could not start (`started` false), or its device
  // or server went while it ran. GUI thread, never after the unit is gone.
  using Ended = std::function<void(const AudioError& error, bool started)>;

  virtual ~InputUnit() = default;
  // Starts without waiting for the device: an error at once when nothing can be started,
  // otherwise samples flow as soon as the device gives them, and a later failure goes to
  // `ended`.
  [[nodiscard]] virtual std::optional<AudioError> start(Ended ended) = 0;
  virtual void stop() = 0;
  // Blocks the unit could not read, since the last take.
  virtual RenderFailures& failures() = 0;
};

}  // namespace quorvel
