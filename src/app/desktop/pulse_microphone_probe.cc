/*
 * Maps the sound server's reply about its default source to a microphone permission, for the reply
 * the connection already holds and for one asked afresh, through one shared mapping so both agree.
 */
#include "app/desktop/pulse_microphone_probe.h"

#include <pulse/def.h>

#include <optional>
#include <string>

#include "platform/audio/pulse_connection.h"

namespace quorvel {

namespace {

Permissions::Microphone fromServer(const PulseStatus& status, const std::optional<std::string>& source) {
  using Microphone = Permissions::Microphone;
  // Only an access refusal means denied; any other failure, such as no server, stays unknown.
  if (!status.isOk()) return status.code == PA_ERR_ACCESS ? Microphone::denied : Microphone::unknown;
  // A server that answers but names no source, or an empty one, gives unknown.
  return source && !source->empty() ? Microphone::authorized : Microphone::unknown;
}

}  // namespace

Permissions::Microphone PulseMicrophoneProbe::known() {
  std::optional<std::string> source;
  const PulseStatus status = connection_.knownDefaultSourceName(source);
  return fromServer(status, source);
}

void PulseMicrophoneProbe::ask(Answer answered) {
  connection_.askDefaultSourceName(
      [answered = std::move(answered)](const PulseStatus& status, const std::optional<std::string>& source) {
        answered(fromServer(status, source));
      });
}

}  // namespace quorvel
