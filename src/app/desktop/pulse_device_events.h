#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "app/audio/device_events.h"
#include "platform/audio/pulse_event.h"
#include "platform/audio/pulse_source_info.h"

namespace quorvel {

// Device listeners over the sound server's change events. Tokens count from 1 and are never
// reused; a listener released before a dispatch reaches it is not called. GUI thread.
class PulseDeviceEvents final : public DeviceEvents {
 public:
  PulseDeviceEvents() = default;
  ~PulseDeviceEvents() override;
  PulseDeviceEvents(const PulseDeviceEvents&) = delete;
  PulseDeviceEvents& operator=(const PulseDeviceEvents&) = delete;

  [[nodiscard]] std::unique_ptr<Listener> listen(Property property, std::optional<std::uint32_t> device,
                                                 std::function<void()> onChange) override;

  // One event from the connection, already on the GUI thread.
  void dispatch(const PulseEvent& event);
  // What the sources are now, so a later change of rate or availability is noticed.
  void remember(const std::vector<PulseSourceInfo>& sources);

  // Test view: the token the next listener gets.
  int nextToken() const { return next_; }

 private:
  struct Entry {
    Property property;
    std::optional<std::uint32_t> device;
    std::function<void()> handler;
  };
  class Token;

  // Calls every listener `matches` picks, looking each up again just before its call.
  template <typename Matches>
  void notify(Matches matches);

  std::map<int, Entry> entries_;
  int next_ = 1;
  std::map<std::uint32_t, PulseSourceInfo> known_;
  std::shared_ptr<PulseDeviceEvents*> self_ = std::make_shared<PulseDeviceEvents*>(this);
};

}  // namespace quorvel
