/*
 * Formats a failed call as its step, its libpulse code and that code's text.
 */
#include "platform/audio/pulse_status.h"

#include <pulse/error.h>

namespace quorvel {

std::string PulseStatus::toString() const {
  if (isOk()) return "ok";
  return step + ": " + std::to_string(code) + " (" + pa_strerror(code) + ")";
}

}  // namespace quorvel
