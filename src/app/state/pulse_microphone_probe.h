#pragma once

#include "app/state/permissions.h"

namespace quorvel {

// Asks the sound server (PulseAudio, or PipeWire's PulseAudio service) whether we may record:
// authorized when it accepts our connection and names a default source, denied when it refuses
// us access, unknown without a server, without a source or without an answer within
// `timeoutSeconds`. Opens no stream, so no "microphone in use" indicator shows. Blocks the
// calling thread: call it off the GUI thread.
Permissions::Microphone probePulseMicrophone(double timeoutSeconds = 2.0);

}  // namespace quorvel
