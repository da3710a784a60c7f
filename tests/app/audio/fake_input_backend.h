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
#include "app/audio/sample_buffer.h"

namespace quorvel::test {

// Units that do what the test says; `deliver` plays the audio thread.
class FakeInputBackend final : public InputBackend {
 public:
  struct Unit final : InputUnit {
    Unit(FakeInputBackend& owner, std::uint32_t device, CaptureGate& gate, SampleBuffer& buffer)
        : owner(owner), device_(device), gate(gate), buffer(buffer) {}
    ~Unit() override {
      if (owner.current == this) owner.current = nullptr;
    }
    std::optional<AudioError> start(Ended handler) override {
      owner.starts += 1;
      if (owner.startError) return owner.startError;
      running = true;
      ended = std::move(handler);
      return std::nullopt;
    }
    std::optional<std::uint32_t> device() const override {
      if (!running) return std::nullopt;
      return movedTo ? movedTo : device_;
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
      if (s.open) buffer.append(samples, s.limit, s.generation);
    }

    FakeInputBackend& owner;
    std::uint32_t device_;
    std::optional<std::uint32_t> movedTo;  // where the system carried the stream on to
    Ended ended;
    CaptureGate& gate;
    SampleBuffer& buffer;
    RenderFailures renderFailures;
    bool running = false;
  };

  std::unique_ptr<InputUnit> open(const AudioInputDevice& device, CaptureGate& gate, SampleBuffer& buffer,
                                  std::optional<AudioError>& error) override {
    opened.push_back(device.id);
    if (openError) {
      error = openError;
      return nullptr;
    }
    auto unit = std::make_unique<Unit>(*this, device.id, gate, buffer);
    current = unit.get();
    return unit;
  }

  std::vector<std::uint32_t> opened;
  std::optional<AudioError> openError;
  std::optional<AudioError> startError;
  int starts = 0;
  int stops = 0;
  Unit* current = nullptr;  // the latest unit while it lives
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
