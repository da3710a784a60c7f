#pragma once

#include "app/state/permissions.h"

namespace quorvel {

class PulseConnection;

// Asks the sound server (PulseAudio, or PipeWire's PulseAudio service) over the app's
// connection whether we may record: authorized when it accepts us and names a default source,
// denied when it refuses us access, unknown without a server, without a source or without an
// answer within the connection's time limit. Opens no stream, so no "microphone in use"
// indicator shows. Blocks the calling thread: call it off the GUI thread.
Permissions::Microphone probePulseMicrophone(PulseConnection& connection);

}  // namespace quorvel
