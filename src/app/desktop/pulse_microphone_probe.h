#pragma once

#include "app/state/microphone_probe.h"

namespace quorvel {

class PulseConnection;

// Asks the sound server (PulseAudio, or PipeWire's PulseAudio service) over the app's
// connection whether we may record: authorized when it accepts us and names a default source,
// denied when it refuses us access, unknown without a server, without a source or without an
// answer within the connection's time limit. Opens no stream, so no "microphone in use"
// indicator shows, and never waits for the server: the question goes on the connection's own
// loop, whose answer the connection posts to the GUI thread.
class PulseMicrophoneProbe final : public MicrophoneProbe {
 public:
  // `connection` must outlive the probe and post to the GUI thread.
  explicit PulseMicrophoneProbe(PulseConnection& connection) : connection_(connection) {}

  Permissions::Microphone known() override;
  void ask(Answer answered) override;

 private:
  PulseConnection& connection_;
};

}  // namespace quorvel
