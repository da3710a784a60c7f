#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/audio/audio_error.h"
#include "app/audio/microphone_selection.h"
#include "app/dictation/dictation_feedback.h"
#include "app/dictation/dictation_pause.h"
#include "app/dictation/dictation_queue.h"
#include "app/dictation/engine_stream.h"
#include "app/dictation/hotkey_state_machine.h"
#include "app/dictation/live_typing.h"
#include "app/dictation/recording_outcome.h"
#include "app/dictation/release_watchdog.h"
#include "app/dictation/secure_input_monitor.h"
#include "app/dictation/transcript_delivery.h"
#include "app/dictation/transcription_turns.h"
#include "app/state/dictation_timings.h"
#include "app/support/observable.h"
#include "app/support/scheduler.h"
#include "platform/log/logger.h"
#include "shared/quorvel_config.h"

namespace quorvel {

class AppModel;
class AudioSource;
class Cues;
class Engine;
class FocusProbe;
class FrontApp;
class DictationHUD;
class HotkeyMonitor;
class KeyState;
class NotificationPosting;
class TextInserter;

// The conductor of dictation, one for the app's life: turns hotkey events into captures,
// streams each capture to the engine while the user speaks, asks for its text when the key is
// let go, and types or pastes that text into the app in front, strictly in dictation order. In
// hands-free recordings it can type the text already recognised while the user still speaks,
// into the same app and field only. It conducts the stream (`EngineStream`), the live text
// (`LiveTyping`), the turns (`TranscriptionTurns`), what becomes of their text
// (`TranscriptDelivery`) and what the user is told (`DictationFeedback`). GUI thread only.
class RecordingController final : public DictationPause, public std::enable_shared_from_this<RecordingController> {
 public:
  using Outcome = RecordingOutcome;
  using Finished = DictationFeedback::Finished;

  // Every collaborator must outlive the controller and the work it started.
  struct Environment {
    Scheduler& scheduler;
    AppModel& model;
    const Observable<QuorvelConfig>& config;  // the settings store's published record
    DictationHUD& hud;
    Cues& cues;
    SecureInputMonitor& secureInput;
    NotificationPosting& microphoneNotifier;  // the "microphone" topic
    TextInserter& inserter;
    AudioSource& audio;
    Engine& engine;
    FrontApp& frontApp;
    FocusProbe& focus;
    KeyState& keys;
    // Asked for its events before a deadline; whoever makes the controller connects its
    // events to `handleFlags`.
    HotkeyMonitor& hotkeys;
    // Wall-clock seconds, for the no-speech streak.
    std::function<double()> wallClock = nullptr;
  };

  static constexpr double liveInterval = 1.0;

  // Takes the current settings and follows later ones, each on the turn after the store
  // published it.
  static std::shared_ptr<RecordingController> create(Environment environment);
  ~RecordingController() override;
  RecordingController(const RecordingController&) = delete;
  RecordingController& operator=(const RecordingController&) = delete;

  // One modifier-flags event, as the hotkey monitor hands it on; `time` in uptime seconds.
  void handleFlags(std::uint64_t flags, std::uint16_t keyCode, double time);

  const HotkeyStateMachine& machine() const { return machine_; }
  // The pause switch, written here only: the status menu asks, and the shown state follows at
  // once when no dictation is under way, else at its end.
  bool dictationEnabled() const override { return machine_.enabled(); }
  void setDictationEnabled(bool enabled) override;
  // How `model` shows the switch just set to `enabled`.
  static void showPause(AppModel& model, bool enabled);
  SecureInputMonitor& secureInput() { return secureInput_; }

  // Hooks. `insertionTarget`: an extra check that the text still goes to the right place (the
  // controller itself checks that the app and field in front are those of the press, or of the
  // latch for a hands-free recording).
  void setInsertionTarget(std::function<bool()> target) { insertionTarget_ = std::move(target); }
  // Once at the end of every dictation.
  void setOnFinished(Finished onFinished) { feedback_.setOnFinished(std::move(onFinished)); }
  // A permission is missing (the app opens onboarding).
  void setOnPermissionNeeded(std::function<void()> hook) { onPermissionNeeded_ = std::move(hook); }
  // Every selection the microphone opens or re-reads (the app shows it).
  void setOnMicrophoneChange(std::function<void(const MicrophoneSelection&)> hook) {
    onMicrophoneChange_ = std::move(hook);
  }

  // For tests and diagnostics.
  const std::optional<std::string>& streamID() const { return stream_->streamID(); }
  bool streamReady() const { return stream_->streamReady(); }
  const DictationQueue& queue() const { return queue_; }
  const LiveSession* live() const { return live_->session(); }
  const NoSpeechStreak& noSpeechStreak() const { return delivery_->noSpeechStreak(); }

 private:
  explicit RecordingController(Environment environment);
  void start();

  // Takes the current settings record (the hotkey's lone tap is guarded from then on).
  void applyConfig();
  // A new hotkey ends what the old one started: a latched or held capture, or an armed tap.
  void leaveOldHotkey();

  // Actions, timers and the capture's life.
  void perform(const HotkeyStateMachine::Action& action);
  void cancelCapture(HotkeyStateMachine::CancelReason reason);
  void scheduleTick();
  void deadlineReached();
  // True while the app and the field in front now stay in front (and `insertionTarget` holds).
  std::function<bool()> sameFieldAsNow() const;
  void startCapture();
  void refuseStart();
  void microphoneLost(const AudioError& error);
  bool ensurePermissions();
  void latchCapture();
  void unlatch();
  void finishCapture(HotkeyStateMachine::FinishReason reason);
  void secureInputChanged(const SecureInputMonitor::Blocker& blocker);
  void showRecordingPill();
  void showSecureWarning(const SecureInputMonitor::Blocker& blocker);

  // Live text.
  void startLive();
  void pollLive();
  void liveTextStopped(bool otherApp);

  Scheduler& scheduler_;
  AppModel& model_;
  const Observable<QuorvelConfig>& config_;
  DictationHUD& hud_;
  Cues& cues_;
  AudioSource& audio_;
  FrontApp& frontApp_;
  FocusProbe& focus_;
  HotkeyMonitor& hotkeys_;
  SecureInputMonitor& secureInput_;

  HotkeyStateMachine machine_;
  ReleaseWatchdog releaseWatchdog_;
  DictationQueue queue_;
  DictationFeedback feedback_;
  const std::shared_ptr<TranscriptDelivery> delivery_;
  const std::shared_ptr<TranscriptionTurns> turns_;
  const std::shared_ptr<EngineStream> stream_;
  const std::shared_ptr<LiveTyping> live_;
  Scheduler::Timer tickTimer_;
  std::function<bool()> dictationTarget_;
  double releaseUptime_ = 0;
  Observable<SecureInputMonitor::Blocker>::Subscription secureInputWatch_;
  Observable<QuorvelConfig>::Subscription configWatch_;
  bool secureWarningShown_ = false;
  std::optional<AudioError> microphoneLost_;  // for the capture being finished
  double captureStartUptime_ = 0;
  bool captureLatched_ = false;
  Scheduler::Timer liveTimer_;
  const Logger log_;

  std::function<bool()> insertionTarget_;
  std::function<void()> onPermissionNeeded_;
  std::function<void(const MicrophoneSelection&)> onMicrophoneChange_;
};

}  // namespace quorvel
