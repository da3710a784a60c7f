#include "app/desktop/pulse_microphone_probe.h"

#include <pulse/def.h>

#include <optional>
#include <string>

#include "platform/audio/pulse_connection.h"

namespace quorvel {

Permissions::Microphone probePulseMicrophone(PulseConnection& connection) {
  using Microphone = Permissions::Microphone;
  std::optional<std::string> source;
  const PulseStatus status = connection.defaultSourceName(source);
  if (!status.isOk()) return status.code == PA_ERR_ACCESS ? Microphone::denied : Microphone::unknown;
  return source && !source->empty() ? Microphone::authorized : Microphone::unknown;
}

}  // namespace quorvel
