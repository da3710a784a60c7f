/*
 * Keeps device listeners in a map keyed by increasing token and maps each sound server event to
 * the listeners whose property, and device where one is given, it touches. A snapshot of the
 * sources, refreshed by remember and by each change event, lets a change tell a new sample rate or
 * a port going unavailable apart from other updates. Each handle holds a weak pointer to this
 * object, so releasing it after the object is gone does nothing.
 */
#include "app/desktop/pulse_device_events.h"

#include <utility>

namespace quorvel {

class PulseDeviceEvents::Token final : public DeviceEvents::Listener {
 public:
  Token(std::weak_ptr<PulseDeviceEvents*> owner, int id) : owner_(std::move(owner)), id_(id) {}
  // self_ dies with this object, so lock() then fails and the erase is skipped.
  ~Token() override {
    if (const auto owner = owner_.lock()) (*owner)->entries_.erase(id_);
  }

 private:
  std::weak_ptr<PulseDeviceEvents*> owner_;
  int id_;
};

PulseDeviceEvents::~PulseDeviceEvents() = default;

std::unique_ptr<DeviceEvents::Listener> PulseDeviceEvents::listen(Property property,
                                                                  std::optional<std::uint32_t> device,
                                                                  std::function<void()> onChange) {
  const int token = next_++;
  entries_[token] = {property, device, std::move(onChange)};
  return std::make_unique<Token>(self_, token);
}

template <typename Matches>
void PulseDeviceEvents::notify(Matches matches) {
  std::vector<int> due;
  // Tokens are collected before any call, so handlers may add or remove entries without breaking
  // this loop; listeners added during a dispatch are not called.
  for (const auto& [token, entry] : entries_)
    if (matches(entry)) due.push_back(token);
  for (const int token : due) {
    // A handler may release other listeners (or its own): look each up again.
    const auto found = entries_.find(token);
    if (found == entries_.end()) continue;
    // Copied so the handler stays alive even if it releases its own entry while running.
    const std::function<void()> handler = found->second.handler;
    handler();
  }
}

void PulseDeviceEvents::remember(const std::vector<PulseSourceInfo>& sources) {
  known_.clear();
  for (const PulseSourceInfo& s : sources) known_[s.index] = s;
}

void PulseDeviceEvents::dispatch(const PulseEvent& event) {
  using Kind = PulseEvent::Kind;
  const auto system = [](Property p) { return [p](const Entry& e) { return e.property == p; }; };
  const auto onDevice = [&event](Property p) {
    // Only listeners registered for this device index match; one registered with no device never
    // matches here.
    return [p, index = event.index](const Entry& e) { return e.property == p && e.device == index; };
  };
  switch (event.kind) {
    case Kind::defaultSourceChanged:
      notify(system(Property::defaultInput));
      break;
    case Kind::sourceAdded:
      notify(system(Property::deviceList));
      break;
    case Kind::sourceRemoved:
      // The removed source is forgotten, so a later source with the same index counts as unseen.
      known_.erase(event.index);
      notify(onDevice(Property::alive));
      notify(system(Property::deviceList));
      break;
    case Kind::sourceChanged: {
      if (!event.source) break;
      const auto was = known_.find(event.index);
      const bool seen = was != known_.end();
      // A source not seen before never counts as a rate change.
      const bool rateChanged = seen && was->second.sampleRate != event.source->sampleRate;
      // Fires only on the step into unavailable: a port seen as yes and now no fires, no followed
      // by no again does not, and an unseen source that is already unavailable fires.
      const bool wentAway = event.source->activePortAvailable == PulseSourceInfo::Availability::no &&
                            (!seen || was->second.activePortAvailable != PulseSourceInfo::Availability::no);
      known_[event.index] = *event.source;
      if (rateChanged) notify(onDevice(Property::nominalRate));
      if (wentAway) notify(onDevice(Property::alive));
      break;
    }
    case Kind::disconnected:
      // Every device went with the server.
      known_.clear();
      // Every alive listener fires, whatever its device.
      notify([](const Entry& e) { return e.property == Property::alive; });
      notify(system(Property::deviceList));
      break;
    case Kind::reconnected:
      notify(system(Property::deviceList));
      notify(system(Property::defaultInput));
      break;
  }
}

}  // namespace quorvel
