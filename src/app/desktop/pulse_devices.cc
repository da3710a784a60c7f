/*
 * Turns the sound server's sources into input devices, dropping monitors and unplugged sources,
 * and finds the default source's index by its name. Listing devices also passes the sources to the
 * event dispatcher, so later change events are compared against this list.
 */
#include "app/desktop/pulse_devices.h"

#include <string>
#include <vector>

#include "app/desktop/pulse_device_events.h"
#include "platform/audio/pulse_connection.h"

namespace quorvel {

PulseDevices::PulseDevices(PulseConnection& connection, PulseDeviceEvents& events, LidSwitch lid)
    : connection_(connection), events_(events), lid_(std::move(lid)) {}

std::optional<AudioInputDevice> PulseDevices::device(const PulseSourceInfo& source) {
  if (source.isMonitor || source.activePortAvailable == PulseSourceInfo::Availability::no) return std::nullopt;
  AudioInputDevice d;
  d.id = source.index;
  // An empty description falls back to a numbered name; for example, index 3 gives "Audio device
  // 3".
  d.name = source.description.empty() ? "Audio device " + std::to_string(source.index) : source.description;
  // Built in is what the server says is part of the computer, not its bus: a desktop's onboard
  // line-in or front jack sits on the PCI bus as well.
  const bool internal = source.formFactor == "internal" || source.activePort.find("internal-mic") != std::string::npos;
  d.isBuiltIn = internal;
  d.isInternalMicrophone = internal;
  d.source = source.name;
  return d;
}

std::vector<AudioInputDevice> PulseDevices::inputDevices() {
  std::vector<PulseSourceInfo> sources;
  // A failed query gives no devices and leaves the remembered snapshot as it was.
  if (!connection_.sources(sources).isOk()) return {};
  events_.remember(sources);
  std::vector<AudioInputDevice> out;
  for (const PulseSourceInfo& s : sources)
    if (std::optional<AudioInputDevice> d = device(s)) out.push_back(std::move(*d));
  return out;
}

std::optional<std::uint32_t> PulseDevices::defaultInputDevice() {
  std::optional<std::string> name;
  // No default name or a failed query gives none, and so does a name that no listed source has.
  if (!connection_.defaultSourceName(name).isOk() || !name) return std::nullopt;
  std::vector<PulseSourceInfo> sources;
  if (!connection_.sources(sources).isOk()) return std::nullopt;
  for (const PulseSourceInfo& s : sources)
    if (s.name == *name) return s.index;
  return std::nullopt;
}

}  // namespace quorvel
