/*
 * Records dictation audio from a chosen input device and keeps that choice current as devices, the
 * lid and settings change. start opens the gate and starts the live unit when it is not already
 * running; stop or cancel close the gate, then finishCapture checks the unit's health and reopens
 * it when it failed. Device events and unit endings never act at once: they post a rebuild or a
 * standby through the scheduler, each coalesced by a flag and guarded by a weak pointer to self_.
 * During a capture a second unit records another device on a standby lane of the relay, and
 * handOver swaps it in when the live one ends.
 */
#include "app/audio/microphone_capture.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/audio/log_categories.h"
#include "app/audio/microphone_choice.h"

namespace quorvel {

namespace {

// Sample count for `seconds`, truncated, within 0 … the longest stream.
std::int64_t samplesFor(double seconds) {
  // The negated test also sends zero, negatives and NaN to 0. Example: 2.5 s gives 40,000 samples;
  // 5000 s is cut to 1801 s, or 28,816,000 samples.
  if (!(seconds > 0)) return 0;
  return static_cast<std::int64_t>(std::min(seconds, MicrophoneCapture::kLongestSeconds) * MicrophoneCapture::kSampleRate);
}

// Gives "none" when there is no selection or the selection has no device.
std::string deviceName(const std::optional<MicrophoneSelection>& selection) {
  return selection && selection->device ? selection->device->name : "none";
}

}  // namespace

// The buffer stamps blocks with the scheduler's clock in nanoseconds; self_ is the shared pointer
// that every callback and posted task holds weakly.
MicrophoneCapture::MicrophoneCapture(AudioDeviceProviding& devices, InputBackend& backend, DeviceEvents& events,
                                     Scheduler& scheduler)
    : devices_(devices),
      backend_(backend),
      events_(events),
      scheduler_(scheduler),
      log_(kLogAudio),
      buffer_([this] { return uptimeNs(); }),
      router_(devices, QuorvelConfig::Microphone::builtIn),
      self_(std::make_shared<MicrophoneCapture*>(this)) {}

// Listeners go first so no device event can schedule more work, then the standby before the live
// unit, both before the buffer, relay and gate they write into.
MicrophoneCapture::~MicrophoneCapture() {
  systemListeners_.clear();
  deviceListeners_.clear();
  standby_.reset();
  input_.reset();
}

// now() is read as seconds: 12.5 gives 12,500,000,000 ns.
std::uint64_t MicrophoneCapture::uptimeNs() const {
  return static_cast<std::uint64_t>(std::llround(scheduler_.now() * 1e9));
}

std::unique_ptr<DeviceEvents::Listener> MicrophoneCapture::listen(DeviceEvents::Property property,
                                                                  std::optional<std::uint32_t> device, bool force) {
  // The callback holds the capture weakly; a forced rebuild reopens even when the chosen device
  // keeps its id.
  return events_.listen(property, device, [weak = std::weak_ptr(self_), force] {
    if (const auto self = weak.lock()) (*self)->scheduleRebuild(force);
  });
}

// Runs once. Only system-wide events are heard here; device events are added once a device is
// opened.
void MicrophoneCapture::prepare() {
  if (prepared_) return;
  prepared_ = true;
  systemListeners_.push_back(listen(DeviceEvents::Property::defaultInput, std::nullopt, false));
  systemListeners_.push_back(listen(DeviceEvents::Property::deviceList, std::nullopt, false));
  std::optional<MicrophoneSelection> selection = router_.refresh(false);
  // refresh returns nothing when the router already holds a choice with the same device; the
  // selection is then made directly from the same inputs, leaving the router untouched.
  if (!selection) {
    const std::vector<AudioInputDevice> inputs = devices_.inputDevices();
    selection = MicrophoneChoice::select(router_.setting(), inputs, devices_.defaultInputDevice(), devices_.isLidClosed());
  }
  makeInput(*selection);
  // In low-latency mode the unit starts now so the first capture need not wait; a start error is
  // dropped here and leaves input_ empty.
  if (lowLatency_) (void)startUnit();
}

// Both are forced, since a rate change or a dead device keeps its id and an unforced refresh,
// comparing ids only, would see no change.
void MicrophoneCapture::listenToDevice(const AudioInputDevice& device) {
  deviceListeners_.clear();
  deviceListeners_.push_back(listen(DeviceEvents::Property::nominalRate, device.id, true));
  deviceListeners_.push_back(listen(DeviceEvents::Property::alive, device.id, true));
}

// Drops the standby and the old device's listeners, and tells the owner the choice even when it
// has no device. The unit is only opened here; startUnit starts it.
void MicrophoneCapture::makeInput(const MicrophoneSelection& selection) {
  dropStandby();
  deviceListeners_.clear();
  if (onSelectionChange_) onSelectionChange_(selection);
  if (!selection.device) {
    log_.error("no audio input device");
    return;
  }
  const AudioInputDevice& device = *selection.device;
  listenToDevice(device);
  // Example: a lid-closed fallback logs "fallback: lidClosed"; otherwise the device's kind is
  // logged.
  const std::string kind = selection.fallback
                               ? "fallback: " + std::string(MicrophoneSelection::caseName(*selection.fallback))
                               : (device.isBuiltIn ? "built-in" : "external");
  log_.info("microphone: %{public}s (%{public}s; setting %{public}s)", device.name, kind, selection.setting.rawValue());
  std::optional<AudioError> error;
  // Each opened unit gets its own lane; setLive marks this lane's id as the live one in the relay.
  const InputRelay::Lane lane = relay_.lane();
  std::unique_ptr<InputUnit> unit = backend_.open(device, gate_, lane, error);
  if (!unit) {
    log_.error("cannot open the audio input: %{public}s", error ? error->description() : AudioError::noMicrophone().description());
    return;
  }
  input_ = std::move(unit);
  inputLane_ = lane.id();
  inputSelection_ = selection;
  relay_.setLive(inputLane_);
}

// The raw pointer only identifies which unit ended; it is compared, never dereferenced.
InputUnit::Ended MicrophoneCapture::endedHandler(const InputUnit* unit) {
  return [weak = std::weak_ptr(self_), unit](const AudioError& error, bool started) {
    if (const auto self = weak.lock()) (*self)->unitEnded(unit, error, started);
  };
}

// With no unit, a forced refresh always returns a choice and opens its device. A failed start
// drops the unit and clears the router's choice, so the next refresh counts any device as changed.
std::optional<AudioError> MicrophoneCapture::startUnit() {
  if (!input_) {
    const std::optional<MicrophoneSelection> selection = router_.refresh(true);
    makeInput(*selection);
    if (!input_) return AudioError::noMicrophone();
  }
  if (std::optional<AudioError> error = input_->start(endedHandler(input_.get()))) {
    input_.reset();
    router_.clearCurrent();
    return error;
  }
  running_ = true;
  return std::nullopt;
}

// A standby that ends is replaced by another one; an ending from a unit no longer held is ignored.
void MicrophoneCapture::unitEnded(const InputUnit* unit, const AudioError& error, bool started) {
  if (standby_ && unit == standby_.get()) {
    log_.info("microphone standby stopped: %{public}s", error.description());
    dropStandby();
    scheduleStandby();  // another device may take its place
    return;
  }
  if (unit != input_.get()) return;
  log_.error("microphone stopped: %{public}s", error.description());
  // Only a unit that had started and dies mid-capture is handed over; one that never started takes
  // the interruption path.
  if (isCapturing_ && started) {
    handOver(error);
    return;
  }
  // Outside a capture nothing is lost; low-latency mode reopens at once through a forced rebuild.
  running_ = false;
  input_.reset();
  router_.clearCurrent();
  if (!isCapturing_) {
    if (lowLatency_) scheduleRebuild(true);
    return;
  }
  interrupt(error);
}

void MicrophoneCapture::handOver(const AudioError& error) {
  // none means no standby could take over; matched aligns the standby's sound by content, other
  // results by block order, and lossy also lost sound, which is reported.
  const InputRelay::HandOver taken = relay_.handOver(inputLane_);
  if (taken == InputRelay::HandOver::none) {
    running_ = false;
    input_.reset();
    router_.clearCurrent();
    // Nothing was recording the next device: what is said until a reopen is lost.
    interrupt(error);
    scheduleRebuild(true);
    return;
  }
  // The standby becomes the live unit; the exchanges leave the standby fields empty for the next
  // standby.
  input_ = std::move(standby_);
  inputLane_ = std::exchange(standbyLane_, 0);
  inputSelection_ = std::exchange(standbySelection_, std::nullopt);
  // The capture now records from the new device, so that is the one it reports.
  lastMicrophone_ = inputSelection_;
  listenToDevice(*inputSelection_->device);
  log_.info("microphone: %{public}s took over, %{public}s", deviceName(inputSelection_),
            taken == InputRelay::HandOver::matched ? "placed to the sample by what both heard"
                                                    : "placed by the order of the blocks");
  if (taken == InputRelay::HandOver::lossy) interrupt(error);
  // The choice made afresh tells the owner, and the next standby covers the next change.
  scheduleRebuild(true);
  scheduleStandby();
}

// Reports at most once per capture, and only during one; start clears the flag.
void MicrophoneCapture::interrupt(const AudioError& error) {
  if (!isCapturing_ || interrupted_) return;
  interrupted_ = true;
  if (onInterruption_) onInterruption_(error);
}

// Repeated requests before the posted task runs open one standby.
void MicrophoneCapture::scheduleStandby() {
  if (standbyScheduled_) return;
  standbyScheduled_ = true;
  // After the press's own work: choosing and opening a device asks the server twice.
  scheduler_.post([weak = std::weak_ptr(self_)] {
    if (const auto self = weak.lock()) {
      (*self)->standbyScheduled_ = false;
      (*self)->openStandby();
    }
  });
}

void MicrophoneCapture::openStandby() {
  // A standby is opened only while a capture records from a started live device and no standby
  // exists yet.
  if (!isCapturing_ || !running_ || !input_ || standby_ || !inputSelection_ || !inputSelection_->device) return;
  const std::uint32_t current = inputSelection_->device->id;
  std::vector<AudioInputDevice> others = devices_.inputDevices();
  std::erase_if(others, [current](const AudioInputDevice& d) { return d.id == current; });
  if (others.empty()) return;
  // The system default is dropped when it is the current device, so it no longer wins the
  // ordering. Example: setting system with the default on the current device finds no device, then
  // the builtIn pass picks a built-in input among the others.
  std::optional<std::uint32_t> systemDefault = devices_.defaultInputDevice();
  if (systemDefault == current) systemDefault.reset();
  const bool lidClosed = devices_.isLidClosed();
  MicrophoneSelection next = MicrophoneChoice::select(router_.setting(), others, systemDefault, lidClosed);
  // Without a default left the server picks the next one itself; a built-in input is likeliest.
  if (!next.device) next = MicrophoneChoice::select(QuorvelConfig::Microphone::builtIn, others, systemDefault, lidClosed);
  // Otherwise the first remaining device.
  if (!next.device) next.device = others.front();
  std::optional<AudioError> error;
  const InputRelay::Lane lane = relay_.lane();
  std::unique_ptr<InputUnit> unit = backend_.open(*next.device, gate_, lane, error);
  // An open failure leaves no standby; the next scheduleStandby tries again.
  if (!unit) return;
  // The lane is registered before start so the first blocks already find it; a failed start clears
  // it, and the unit is dropped at scope end.
  relay_.setStandby(lane.id());
  if (unit->start(endedHandler(unit.get()))) {
    relay_.setStandby(0);
    return;
  }
  standby_ = std::move(unit);
  standbyLane_ = lane.id();
  standbySelection_ = std::move(next);
}

// The relay forgets the standby lane before the unit goes.
void MicrophoneCapture::dropStandby() {
  relay_.setStandby(0);
  standby_.reset();
  standbyLane_ = 0;
  standbySelection_.reset();
}

// The unit stays open, so startUnit can start it again without reopening the device.
void MicrophoneCapture::stopUnit() {
  if (input_) input_->stop();
  running_ = false;
}

std::optional<AudioError> MicrophoneCapture::start() {
  // A lid moved between captures reopens the device before this one records; mid-capture the
  // device is left alone.
  if (prepared_ && !isCapturing_) {
    if (const std::optional<MicrophoneSelection> selection = router_.refreshIfLidChanged())
      reopen(*selection, "the lid changed");
  }
  interrupted_ = false;
  limit_ = samplesFor(maxSeconds_);
  // The buffer is reset to the new limit before gate_.begin opens the gate, so the audio thread
  // writes only into the reset buffer.
  buffer_.reset(limit_, gate_.nextGeneration());
  startUptime_ = uptimeNs();
  lastStartLatencyMs_.reset();
  lastPeakDBFS_ = -120;
  gate_.begin(limit_);
  isCapturing_ = true;
  // In low-latency mode the unit already runs and only the gate opens; a failed start closes the
  // gate and undoes the capture.
  if (!running_) {
    if (std::optional<AudioError> error = startUnit()) {
      gate_.close();
      isCapturing_ = false;
      return error;
    }
  }
  lastMicrophone_ = router_.current();
  scheduleStandby();
  return std::nullopt;
}

// limit_ never falls: extending to 600 s gives 9,600,000 samples, a shorter value leaves limit_ as
// it is, and samplesFor caps any value at kLongestSeconds.
void MicrophoneCapture::extendLimit(double seconds) {
  if (!isCapturing_) return;
  const std::int64_t samples = samplesFor(seconds);
  buffer_.reserve(samples);
  gate_.raiseLimit(samples);
  limit_ = std::max(limit_, samples);
}

ZeroingSampleArray MicrophoneCapture::stop() {
  finishCapture();
  return buffer_.takeAll();
}

// Ends the capture as stop does, but throws the samples away.
void MicrophoneCapture::cancel() {
  finishCapture();
  buffer_.discard();
}

// The gate closes first so no samples arrive during the checks; a device change held back by
// reopen runs now.
void MicrophoneCapture::finishCapture() {
  gate_.close();
  isCapturing_ = false;
  dropStandby();
  if (std::exchange(rebuildAfterCapture_, false)) scheduleRebuild(true);
  const float peak = buffer_.peak();
  // Example: a peak of 0.5 gives about -6 dBFS; a peak at or below 1e-6 reads as -120.
  lastPeakDBFS_ = peak > 1e-6f ? 20.0 * std::log10(static_cast<double>(peak)) : -120.0;
  const std::optional<std::uint64_t> first = buffer_.firstBufferUptime();
  // A first block stamped before the start does not count as heard. Example: start at 1.000 s and
  // first block at 1.085 s give 85 ms.
  const bool heard = first && *first >= startUptime_;
  if (heard) {
    lastStartLatencyMs_ = static_cast<double>(*first - startUptime_) / 1e6;
    log_.info("microphone: first sound %{public}ld ms after the key", std::lround(*lastStartLatencyMs_));
  }
  log_.info("microphone: peak %{public}ld dBFS from %{public}s", std::lround(lastPeakDBFS_), deviceName(lastMicrophone_));
  // The limit counts as reached once the buffer holds at least limit_ samples.
  if (limit_ > 0 && buffer_.count() >= limit_) {
    log_.notice("microphone: the recording reached its limit of %{public}ld s; later sound was left out",
                std::lround(static_cast<double>(limit_) / kSampleRate));
  }
  // take() reports the failures since the last take, so each capture judges only its own.
  const RenderFailures::Taken failures = input_ ? input_->failures().take() : RenderFailures::Taken{};
  const double elapsedMs = static_cast<double>(uptimeNs() - startUptime_) / 1e6;
  // Any read failure, or more than 500 ms with no sound, marks the unit unhealthy: it is dropped
  // and reopened now in low-latency mode, or by the next start otherwise.
  if (input_ && (failures.count >= 1 || (elapsedMs > 500 && !heard))) {
    log_.error("microphone: %{public}ld render errors (last %{public}d), sound %{public}s; reopening it",
               failures.count, failures.last, heard ? "yes" : "no");
    stopUnit();
    input_.reset();
    router_.clearCurrent();
    if (lowLatency_) {
      if (const std::optional<AudioError> error = startUnit())
        log_.error("microphone restart failed: %{public}s", error->description());
    }
    return;
  }
  // Low-latency mode keeps a healthy unit running with the gate closed.
  if (!lowLatency_) stopUnit();
}

void MicrophoneCapture::setLowLatency(bool on) {
  if (on == lowLatency_) return;
  lowLatency_ = on;
  applyLowLatency();
}

// Before prepare only the flag is kept and prepare starts the unit; turning it off mid-capture
// leaves the stop to finishCapture.
void MicrophoneCapture::applyLowLatency() {
  if (!prepared_) return;
  if (!lowLatency_ && !isCapturing_) {
    stopUnit();
  } else if (lowLatency_ && !running_) {
    if (const std::optional<AudioError> error = startUnit())
      log_.error("microphone start failed: %{public}s", error->description());
  }
}

// The router takes the setting even before prepare; the unforced rebuild reopens only when the
// chosen device changes.
void MicrophoneCapture::setSetting(QuorvelConfig::Microphone setting) {
  if (setting == setting_) return;
  setting_ = setting;
  router_.setSetting(setting);
  if (prepared_) scheduleRebuild(false);
}

void MicrophoneCapture::scheduleRebuild(bool force) {
  // Force accumulates over coalesced requests: an unforced and a forced request before the task
  // runs give one forced rebuild.
  rebuildForced_ = rebuildForced_ || force;
  if (rebuildScheduled_) return;
  rebuildScheduled_ = true;
  scheduler_.post([weak = std::weak_ptr(self_)] {
    if (const auto self = weak.lock()) (*self)->rebuild();
  });
}

void MicrophoneCapture::rebuild() {
  const bool forced = rebuildForced_;
  rebuildScheduled_ = false;
  rebuildForced_ = false;
  const bool hadDevice = router_.current() && router_.current()->device;
  // Forced means the device itself changed; otherwise another device was chosen, or one came when
  // there was none.
  if (const std::optional<MicrophoneSelection> selection = router_.refresh(forced)) {
    reopen(*selection, forced      ? "the device changed"
                       : hadDevice ? "another device was chosen"
                                   : "an input device came");
  } else if (const std::optional<MicrophoneSelection>& current = router_.current(); current && onSelectionChange_) {
    onSelectionChange_(*current);
  }
  // A device that came mid-capture can stand by.
  if (isCapturing_) scheduleStandby();
}

void MicrophoneCapture::reopen(const MicrophoneSelection& selection, const char* reason) {
  // Three cases: already recording from the chosen device, recording mid-capture from another one,
  // or a plain reopen.
  const bool recording = running_ && input_ && inputSelection_ && inputSelection_->device;
  if (recording && selection.device && inputSelection_->device->id == selection.device->id) {
    // Already recording from it (the standby took over, or the same device was chosen): stay.
    log_.info("audio input: %{public}s; recording goes on from %{public}s", reason, selection.device->name);
    listenToDevice(*selection.device);
    inputSelection_ = selection;
    if (isCapturing_) lastMicrophone_ = selection;
    if (onSelectionChange_) onSelectionChange_(selection);
    return;
  }
  if (recording && isCapturing_) {
    // Its device still records: switching now would lose what is said meanwhile.
    log_.info("audio input: %{public}s; the microphone changes after this recording", reason);
    rebuildAfterCapture_ = true;
    return;
  }
  log_.info("audio input: %{public}s; reopening the microphone", reason);
  stopUnit();
  input_.reset();
  makeInput(selection);
  std::optional<AudioError> error;
  // A capture or low-latency mode starts the new unit at once; otherwise it stays opened and idle
  // until start.
  if (isCapturing_) {
    lastMicrophone_ = selection;
    error = startUnit();
  } else if (lowLatency_) {
    error = startUnit();
  } else {
    return;
  }
  if (!error) return;
  log_.error("microphone restart failed: %{public}s", error->description());
  // A failed restart is reported only when a capture is running.
  interrupt(*error);
}

}  // namespace quorvel
