#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/audio/audio_device_providing.h"
#include "app/audio/audio_source.h"
#include "app/audio/capture_gate.h"
#include "app/audio/device_events.h"
#include "app/audio/input_backend.h"
#include "app/audio/input_relay.h"
#include "app/audio/microphone_router.h"
#include "app/audio/sample_buffer.h"
#include "app/support/scheduler.h"
#include "platform/log/logger.h"

namespace quorvel {

// Records the chosen input device for one dictation at a time, follows device changes, and
// checks the device's health after every capture. While a capture records, a standby stream
// records the device that would take over, so a device that goes mid-capture hands over to it
// without losing what it heard; another device chosen mid-capture takes over from the next
// capture, as a switch now would lose sound. Sound that is lost all the same is reported as an
// interruption. In low-latency mode the device keeps running between captures with the gate
// closed; otherwise it runs only while a capture records. GUI thread; the audio thread meets
// it only through the buffer, the relay and the gate.
class MicrophoneCapture final : public AudioSource {
 public:
  static constexpr double kSampleRate = 16000;
  // The engine's longest stream: no limit goes past it, whatever the settings say.
  static constexpr double kLongestSeconds = 1801;

  // All four outlive the capture.
  MicrophoneCapture(AudioDeviceProviding& devices, InputBackend& backend, DeviceEvents& events, Scheduler& scheduler);
  ~MicrophoneCapture() override;

  void prepare() override;
  [[nodiscard]] std::optional<AudioError> start() override;
  ZeroingSampleArray stop() override;
  void cancel() override;
  std::shared_ptr<const ZeroingSamples> takeNewSamples() override { return buffer_.takeNew(); }
  void extendLimit(double seconds) override;

  float level() const override { return buffer_.level(); }
  std::optional<double> lastStartLatencyMs() const override { return lastStartLatencyMs_; }
  double lastPeakDBFS() const override { return lastPeakDBFS_; }
  const std::optional<MicrophoneSelection>& lastMicrophone() const override { return lastMicrophone_; }
  bool isCapturing() const override { return isCapturing_; }

  void setMaxSeconds(double seconds) override { maxSeconds_ = seconds; }
  void setLowLatency(bool on) override;
  void setSetting(QuorvelConfig::Microphone setting) override;
  void setOnSelectionChange(std::function<void(const MicrophoneSelection&)> handler) override {
    onSelectionChange_ = std::move(handler);
  }
  void setOnInterruption(std::function<void(const AudioError&)> handler) override {
    onInterruption_ = std::move(handler);
  }

  // Test view.
  const SampleBuffer& buffer() const { return buffer_; }
  const CaptureGate& gate() const { return gate_; }
  bool running() const { return running_; }
  bool hasInput() const { return input_ != nullptr; }
  // A standby records the device that would take over.
  bool standbyRecording() const { return relay_.standbyHeard(); }
  std::size_t standbyWaiting() const { return relay_.waiting(); }

 private:
  std::uint64_t uptimeNs() const;
  std::unique_ptr<DeviceEvents::Listener> listen(DeviceEvents::Property property,
                                                 std::optional<std::uint32_t> device, bool force);
  void applyLowLatency();
  void scheduleRebuild(bool force);
  void rebuild();
  void makeInput(const MicrophoneSelection& selection);
  [[nodiscard]] std::optional<AudioError> startUnit();
  void stopUnit();
  void reopen(const MicrophoneSelection& selection, const char* reason);
  void listenToDevice(const AudioInputDevice& device);
  InputUnit::Ended endedHandler(const InputUnit* unit);
  void scheduleStandby();
  void openStandby();
  void dropStandby();
  void unitEnded(const InputUnit* unit, const AudioError& error, bool started);
  // The live unit ended mid-capture; the standby takes over when it can.
  void handOver(const AudioError& error);
  void interrupt(const AudioError& error);
  void finishCapture();

  AudioDeviceProviding& devices_;  // not owned
  InputBackend& backend_;          // not owned
  DeviceEvents& events_;           // not owned
  Scheduler& scheduler_;           // not owned
  const Logger log_;

  std::optional<double> lastStartLatencyMs_;
  bool isCapturing_ = false;
  double lastPeakDBFS_ = -120;
  std::optional<MicrophoneSelection> lastMicrophone_;
  bool lowLatency_ = false;
  double maxSeconds_ = 300;
  QuorvelConfig::Microphone setting_ = QuorvelConfig::Microphone::builtIn;
  std::function<void(const MicrophoneSelection&)> onSelectionChange_;
  std::function<void(const AudioError&)> onInterruption_;
  SampleBuffer buffer_;
  CaptureGate gate_;
  MicrophoneRouter router_;
  std::int64_t limit_ = 0;
  InputRelay relay_{buffer_};
  std::unique_ptr<InputUnit> input_;  // after buffer_, relay_ and gate_, which it writes into
  int inputLane_ = 0;
  std::optional<MicrophoneSelection> inputSelection_;  // what input_ records from
  std::unique_ptr<InputUnit> standby_;
  int standbyLane_ = 0;
  std::optional<MicrophoneSelection> standbySelection_;
  bool standbyScheduled_ = false;
  bool interrupted_ = false;      // this capture told its owner already
  bool rebuildAfterCapture_ = false;  // a device change waits for the capture's end
  bool running_ = false;
  bool prepared_ = false;
  bool rebuildScheduled_ = false;
  bool rebuildForced_ = false;
  std::uint64_t startUptime_ = 0;
  std::vector<std::unique_ptr<DeviceEvents::Listener>> systemListeners_;
  std::vector<std::unique_ptr<DeviceEvents::Listener>> deviceListeners_;
  // Posted work holds this weakly and does nothing once the capture is gone.
  std::shared_ptr<MicrophoneCapture*> self_;
};

}  // namespace quorvel
