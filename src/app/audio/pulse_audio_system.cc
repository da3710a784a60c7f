/*
 * Builds the PulseAudio parts behind one owner: a connection to the configured server, the device
 * list with lid state, the input backend and device events, and hands each out by reference for
 * the owner's lifetime.
 */
#include "app/audio/pulse_audio_system.h"

#include "app/audio/pulse_device_events.h"
#include "app/audio/pulse_devices.h"
#include "app/audio/pulse_input_backend.h"
#include "app/support/scheduler.h"
#include "platform/audio/pulse_connection.h"

namespace quorvel {

struct PulseAudioSystem::Parts {
  // The connection runs its work through the scheduler and dispatches server events into events,
  // already built since it is declared first; devices and backend both use the connection.
  Parts(Scheduler& scheduler, Options options)
      : connection({options.server},
                   [&scheduler](std::function<void()> work) { scheduler.post(std::move(work)); },
                   [this](const PulseEvent& event) { events.dispatch(event); }),
        devices(connection, events, std::move(options.lid)),
        backend(connection) {}

  PulseDeviceEvents events;  // first in, last out: the connection dispatches into it
  PulseConnection connection;
  PulseDevices devices;
  PulseInputBackend backend;
};

// Parts live on the heap, so the references handed out point into one block that lives as long as
// this object.
PulseAudioSystem::PulseAudioSystem(Scheduler& scheduler, Options options)
    : parts_(std::make_unique<Parts>(scheduler, std::move(options))) {}
PulseAudioSystem::~PulseAudioSystem() = default;

AudioDeviceProviding& PulseAudioSystem::devices() { return parts_->devices; }
InputBackend& PulseAudioSystem::backend() { return parts_->backend; }
DeviceEvents& PulseAudioSystem::events() { return parts_->events; }
PulseConnection& PulseAudioSystem::connection() { return parts_->connection; }

}  // namespace quorvel
