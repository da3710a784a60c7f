#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/audio/capture_gate.h"
#include "app/audio/device_events.h"
#include "app/audio/input_backend.h"

namespace quorvel::test {

// Units that do what the test says; `deliver` plays the audio thread.
class FakeInputBackend final : public InputBackend {
 public:
  struct Unit final : InputUnit {
    Unit(FakeInputBackend& owner, std::uint32_t device, CaptureGate& gate, InputRelay::Lane lane)
        : owner(owner), device_(device), gate(gate), lane(lane) {}
    ~Unit() override { std::erase(owner.units, this); }
    std::optional<AudioError> start(Ended handler) override {
      owner.starts += 1;
      if (owner.startError) return owner.startError;
      running = true;
      ended = std::move(handler);
      return std::nullopt;
    }
    // The device or its server went: as the unit reports it on the GUI thread.
    void end(const AudioError& error, bool started) {
      running = false;
      Ended handler = std::move(ended);
      handler(error, started);
    }
    void stop() override {
      owner.stops += running ? 1 : 0;
      running = false;
    }
    RenderFailures& failures() override { return renderFailures; }

    // Samples as the audio thread hands them over (dropped while stopped or gated).
    void deliver(std::span<const float> samples) {
      if (!running) return;
      const CaptureGate::Snapshot s = gate.snapshot();
      if (s.open) lane.append(samples, s.limit, s.generation);
    }

    FakeInputBackend& owner;
    std::uint32_t device_;
    Ended ended;
    CaptureGate& gate;
    InputRelay::Lane lane;
    RenderFailures renderFailures;
    bool running = false;
  };

  std::unique_ptr<InputUnit> open(const AudioInputDevice& device, CaptureGate& gate, InputRelay::Lane lane,
                                  std::optional<AudioError>& error) override {
    opened.push_back(device.id);
    if (openError) {
      error = openError;
      return nullptr;
    }
    auto unit = std::make_unique<Unit>(*this, device.id, gate, lane);
    units.push_back(unit.get());
    return unit;
  }

  // The unit open on `device`, or none.
  Unit* on(std::uint32_t device) const {
    for (Unit* u : units)
      if (u->device_ == device) return u;
    return nullptr;
  }

  std::vector<std::uint32_t> opened;
  std::optional<AudioError> openError;
  std::optional<AudioError> startError;
  int starts = 0;
  int stops = 0;
  // The oldest open unit: the one the capture records from (a standby comes later).
  Unit* current() const { return units.empty() ? nullptr : units.front(); }

  std::vector<Unit*> units;  // every open unit, oldest first
};

// Listeners the test fires by hand, as the GUI thread would run them.
class FakeDeviceEvents final : public DeviceEvents {
 public:
  struct Entry {
    Property property;
    std::optional<std::uint32_t> device;
    std::function<void()> handler;
  };
  struct Token final : Listener {
    Token(FakeDeviceEvents& owner, int id) : owner(owner), id(id) {}
    ~Token() override { owner.entries.erase(id); }
    FakeDeviceEvents& owner;
    int id;
  };

  std::unique_ptr<Listener> listen(Property property, std::optional<std::uint32_t> device,
                                   std::function<void()> onChange) override {
    entries[next] = {property, device, std::move(onChange)};
    return std::make_unique<Token>(*this, next++);
  }

  void fire(Property property, std::optional<std::uint32_t> device = std::nullopt) {
    std::vector<std::function<void()>> due;
    for (const auto& [id, e] : entries)
      if (e.property == property && (!device || e.device == device)) due.push_back(e.handler);
    for (const auto& h : due) h();
  }
  std::size_t count() const { return entries.size(); }

  std::map<int, Entry> entries;
  int next = 1;
};

}  // namespace quorvel::test
