/*
 * Tests PulseDeviceEvents, which gives out listeners keyed by a property and an optional device
 * and dispatches PulseAudio events to them. A source change reaches listeners only when its rate
 * or port availability differs from what was remembered, and a disconnect counts as every device
 * going away. The file also tests PulseDevices::device, which turns a source into an audio input
 * device or drops it.
 */
#include "app/desktop/pulse_device_events.h"

#include <gtest/gtest.h>

#include "app/desktop/pulse_devices.h"

namespace quorvel {
namespace {

using Kind = PulseEvent::Kind;
using Property = DeviceEvents::Property;
using Availability = PulseSourceInfo::Availability;

// A mono source with no description, so the expected device name is built from the index: for
// example, 7 gives "Audio device 7".
PulseSourceInfo source(std::uint32_t index, std::uint32_t rate = 48000, Availability port = Availability::unknown) {
  PulseSourceInfo s;
  s.index = index;
  s.name = "s" + std::to_string(index);
  s.sampleRate = rate;
  s.channels = 1;
  s.activePortAvailable = port;
  return s;
}

class PulseDeviceEventsTest : public testing::Test {
 protected:
  // Counts calls per property in calls_; callers must keep the returned listener, since a
  // destroyed one is not called.
  std::unique_ptr<DeviceEvents::Listener> count(Property p, std::optional<std::uint32_t> device = std::nullopt) {
    return events_.listen(p, device, [this, p] { calls_[p] += 1; });
  }
  PulseDeviceEvents events_;
  std::map<Property, int> calls_;
};

TEST_F(PulseDeviceEventsTest, TokensCountUpAndAreNeverReused) {
  // Three listeners are made and one is released, yet the next token is 4, so a released token is
  // never given out again.
  EXPECT_EQ(events_.nextToken(), 1);
  auto a = count(Property::deviceList);
  auto b = count(Property::deviceList);
  a.reset();
  auto c = count(Property::deviceList);
  EXPECT_EQ(events_.nextToken(), 4);
}

TEST_F(PulseDeviceEventsTest, EventsReachTheirListeners) {
  auto fallback = count(Property::defaultInput);
  auto list = count(Property::deviceList);
  auto rate = count(Property::nominalRate, 7);
  auto alive = count(Property::alive, 7);
  auto other = count(Property::alive, 8);
  // Devices 7 and 8 are remembered first so that later changes and removals have a previous state
  // to compare with.
  events_.remember({source(7), source(8)});

  events_.dispatch({Kind::defaultSourceChanged, 0, {}});
  events_.dispatch({Kind::sourceChanged, 7, source(7)});  // a volume change: nothing
  events_.dispatch({Kind::sourceChanged, 7, source(7, 44100)});
  // Port availability going from unknown to no fires alive for device 7.
  events_.dispatch({Kind::sourceChanged, 7, source(7, 44100, Availability::no)});
  events_.dispatch({Kind::sourceChanged, 7, source(7, 44100, Availability::no)});  // still unplugged
  events_.dispatch({Kind::sourceAdded, 9, {}});
  EXPECT_EQ(calls_, (std::map<Property, int>{{Property::defaultInput, 1}, {Property::nominalRate, 1},
                                             {Property::alive, 1}, {Property::deviceList, 1}}));
  events_.dispatch({Kind::sourceRemoved, 8, {}});
  EXPECT_EQ(calls_[Property::alive], 2);
  EXPECT_EQ(calls_[Property::deviceList], 2);
  // The alive listeners for 7 and 8 both fire, taking the count from 2 to 4.
  events_.dispatch({Kind::disconnected, 0, {}});
  EXPECT_EQ(calls_[Property::alive], 4) << "every device goes with the server";
  events_.dispatch({Kind::reconnected, 0, {}});
  EXPECT_EQ(calls_[Property::deviceList], 4);
  EXPECT_EQ(calls_[Property::defaultInput], 2);
}

TEST_F(PulseDeviceEventsTest, AListenerReleasedByAnEarlierHandlerIsNotCalled) {
  std::unique_ptr<DeviceEvents::Listener> second;
  int secondCalls = 0;
  // The first handler destroys the second listener during the dispatch, and dispatch skips it
  // instead of calling it.
  auto first = events_.listen(Property::deviceList, std::nullopt, [&] { second.reset(); });
  second = events_.listen(Property::deviceList, std::nullopt, [&] { secondCalls += 1; });
  events_.dispatch({Kind::sourceAdded, 1, {}});
  EXPECT_EQ(secondCalls, 0);
}

TEST(PulseDevices, WhichSourcesAreMicrophones) {
  struct Case {
    const char* name;
    PulseSourceInfo source;
    bool listed;
    bool builtIn;
    bool internal;
  };
  PulseSourceInfo monitor = source(1);
  monitor.isMonitor = true;
  PulseSourceInfo usb = source(2);
  usb.bus = "usb";
  PulseSourceInfo onboardJack = source(3);
  onboardJack.bus = "pci";
  onboardJack.activePort = "analog-input-mic";
  // Copies of the onboard jack differ only in their active port, so the port alone decides
  // built-in and internal.
  PulseSourceInfo onboardLineIn = onboardJack;
  onboardLineIn.activePort = "analog-input-linein";
  PulseSourceInfo onboardInternal = onboardJack;
  onboardInternal.activePort = "analog-input-internal-mic";
  PulseSourceInfo internal = source(4);
  internal.formFactor = "internal";
  const PulseSourceInfo unplugged = source(5, 48000, Availability::no);
  const std::vector<Case> cases = {
      {"monitor", monitor, false, false, false},
      {"usb", usb, true, false, false},
      {"onboard jack", onboardJack, true, false, false},
      {"onboard line-in", onboardLineIn, true, false, false},
      {"onboard internal", onboardInternal, true, true, true},
      {"form factor internal", internal, true, true, true},
      {"unplugged port", unplugged, false, false, false},
  };
  for (const Case& c : cases) {
    const std::optional<AudioInputDevice> d = PulseDevices::device(c.source);
    ASSERT_EQ(d.has_value(), c.listed) << c.name;
    // Unlisted sources, such as monitors and unplugged ports, have no device to inspect.
    if (!d) continue;
    EXPECT_EQ(d->isBuiltIn, c.builtIn) << c.name;
    EXPECT_EQ(d->isInternalMicrophone, c.internal) << c.name;
    EXPECT_EQ(d->name, "Audio device " + std::to_string(c.source.index)) << "no description";
    EXPECT_EQ(d->source, c.source.name);
  }
}

}  // namespace
}  // namespace quorvel
