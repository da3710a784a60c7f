#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "app/dictation/recording_copy.h"
#include "app/dictation/recording_outcome.h"
#include "app/state/dictation_timings.h"
#include "app/support/scheduler.h"
#include "platform/log/logger.h"

namespace quorvel {

class AppModel;
class AudioSource;
class Cues;
class DictationHUD;
class DictationQueue;
class HotkeyStateMachine;

// What the user and the app are told on every path of a dictation: the pill's messages, never
// over a new recording's pill, the error cue, the failure shown in the status until it puts
// itself back, and the end of each dictation. GUI thread only; every collaborator must outlive it.
class DictationFeedback {
 public:
  using Finished = std::function<void(const RecordingOutcome&, const std::optional<DictationTimings>&)>;

  struct Environment {
    Scheduler& scheduler;
    AppModel& model;
    DictationHUD& hud;
    Cues& cues;
    const AudioSource& audio;
    const DictationQueue& queue;
    const HotkeyStateMachine& machine;
  };

  static constexpr double failureResetSeconds = 2.0;

  explicit DictationFeedback(Environment environment);

  void show(const RecordingCopy::Message& message);
  // Unless a new capture runs, shows `message`; plays the error cue.
  void warn(const RecordingCopy::Message& message);
  // `detail` goes to the log; `shownDetail`, when given, under the message in the HUD.
  void fail(const char* message, const QString& detail = {}, const std::optional<QString>& shownDetail = std::nullopt);
  // Unless a new capture runs: the pill goes, or says that more turns are still transcribing.
  void hideHUDIfDone();
  // The status with no dictation under way: idle, or paused while the hotkey is off.
  void rest();
  // Once at the end of every dictation.
  void finished(const RecordingOutcome& outcome, const std::optional<DictationTimings>& timings);
  void setOnFinished(Finished onFinished) { onFinished_ = std::move(onFinished); }

 private:
  Scheduler& scheduler_;
  AppModel& model_;
  DictationHUD& hud_;
  Cues& cues_;
  const AudioSource& audio_;
  const DictationQueue& queue_;
  const HotkeyStateMachine& machine_;
  Finished onFinished_;
  const Logger log_;
  Scheduler::Timer failureReset_;  // a newer failure replaces the pending reset
};

}  // namespace quorvel
