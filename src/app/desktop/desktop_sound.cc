/*
 * Builds the sound server client and all its parts together in one Parts block and hands out
 * references into it. Every getter's result and every cue library points into parts_, so none may
 * outlive this object.
 */
#include "app/desktop/desktop_sound.h"

#include "app/desktop/pulse_device_events.h"
#include "app/desktop/pulse_devices.h"
#include "app/desktop/pulse_input_backend.h"
#include "app/desktop/pulse_microphone_probe.h"
#include "app/desktop/pulse_sound_library.h"
#include "app/support/scheduler.h"
#include "platform/audio/pulse_connection.h"

namespace quorvel {

struct DesktopSound::Parts {
  // The connection's work is posted through the scheduler so it runs on the GUI thread, and its
  // events go straight into events. Devices, backend and probe all share the one connection.
  Parts(Scheduler& scheduler, Options options)
      : connection({options.server},
                   [&scheduler](std::function<void()> work) { scheduler.post(std::move(work)); },
                   [this](const PulseEvent& event) { events.dispatch(event); }),
        devices(connection, events, std::move(options.lid)),
        backend(connection),
        probe(connection) {}

  PulseDeviceEvents events;  // first in, last out: the connection dispatches into it
  // Members are built in declaration order and destroyed in reverse, so the connection exists
  // before the parts that take it and is gone before events.
  PulseConnection connection;
  PulseDevices devices;
  PulseInputBackend backend;
  PulseMicrophoneProbe probe;
};

DesktopSound::DesktopSound(Scheduler& scheduler, Options options)
    : parts_(std::make_unique<Parts>(scheduler, std::move(options))) {}
DesktopSound::~DesktopSound() = default;

AudioDeviceProviding& DesktopSound::microphoneDevices() { return parts_->devices; }
InputBackend& DesktopSound::microphoneInput() { return parts_->backend; }
DeviceEvents& DesktopSound::microphoneEvents() { return parts_->events; }
MicrophoneProbe& DesktopSound::microphoneProbe() { return parts_->probe; }

std::unique_ptr<SoundLibrary> DesktopSound::cues(std::filesystem::path folder) {
  return std::make_unique<PulseSoundLibrary>(std::move(folder), parts_->connection);
}

}  // namespace quorvel
