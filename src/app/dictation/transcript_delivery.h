#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/audio/microphone_selection.h"
#include "app/dictation/auto_space_policy.h"
#include "app/dictation/microphone_notices.h"
#include "app/dictation/recording_outcome.h"
#include "app/support/observable.h"
#include "app/support/scheduler.h"
#include "app/support/task.h"
#include "platform/log/logger.h"
#include "shared/quorvel_config.h"

namespace quorvel {

class AppModel;
class AudioSource;
class Cues;
class DictationFeedback;
class FrontApp;
class LiveSession;
class NotificationPosting;
class SecureInputMonitor;
class TextInserter;
struct InsertOutcome;

// What becomes of a transcript once its turn has come: it is kept for the menu for a while, and
// typed or pasted into its target, with a space in front when it goes on from the last text in
// the same app. After live text typed its beginning, only the rest is typed. What typing did
// not reach goes to the menu and the user is told why; a dictation without text counts toward
// the no-speech notices. GUI thread only; every collaborator must outlive it.
class TranscriptDelivery : public std::enable_shared_from_this<TranscriptDelivery> {
 public:
  using Outcome = RecordingOutcome;

  struct Environment {
    Scheduler& scheduler;
    AppModel& model;
    const Observable<QuorvelConfig>& config;
    TextInserter& inserter;
    const AudioSource& audio;
    const FrontApp& frontApp;
    SecureInputMonitor& secureInput;
    Cues& cues;
    DictationFeedback& feedback;
    NotificationPosting& microphoneNotifier;  // the "microphone" topic
    std::function<double()> wallClock;        // seconds, for the no-speech streak
  };

  explicit TranscriptDelivery(Environment environment);

  // Delivers `text` (trimmed; empty only when `live` typed a beginning) to where `target` holds.
  // `live` is the session that typed the beginning, if any; `afterMaxLength`: the key that the
  // recording's maximum length cut off may still be held.
  Task<Outcome> deliver(QString text, std::shared_ptr<LiveSession> live, std::function<bool()> target,
                        bool afterMaxLength);
  // A dictation without text, held `heldSeconds` with a peak of `peakDBFS` on `microphone`.
  void noSpeech(double heldSeconds, double peakDBFS, const std::optional<MicrophoneSelection>& microphone);
  // Keeps `text` as the last transcript, for the minutes the settings say.
  void remember(const QString& text);
  void microphoneChanged(const MicrophoneSelection& selection) { notices_.microphoneChanged(selection); }

  // Shared with live typing, whose text the next one goes on from.
  AutoSpacePolicy& autoSpace() { return autoSpace_; }
  const NoSpeechStreak& noSpeechStreak() const { return notices_.noSpeechStreak(); }

 private:
  Task<Outcome> insert(QString text, std::function<bool()> target, bool afterMaxLength, bool continuing);
  // What the inserter's `result` for `inserted` (`text` with its automatic space) means: the
  // user is told, the rest kept.
  Outcome settle(const InsertOutcome& result, const QString& text, const QString& inserted, bool paste,
                 const std::optional<std::string>& front, std::optional<std::int32_t> frontProcess);
  // After an insert of `inserted` that stopped: what typing did not reach goes to the menu, and
  // the returned detail says how far it got (none when nothing, or everything, went in).
  std::optional<QString> untypedRest(const QString& inserted);
  // `rest`, what typing did not reach of the last transcript (`text` when there is none kept),
  // goes to the menu; the returned detail says how far typing got.
  QString offerRest(const QString& rest, const QString& text);
  Task<Outcome> finishLive(std::shared_ptr<LiveSession> live, QString text, std::function<bool()> target);

  Scheduler& scheduler_;
  AppModel& model_;
  const Observable<QuorvelConfig>& config_;
  TextInserter& inserter_;
  const AudioSource& audio_;
  const FrontApp& frontApp_;
  SecureInputMonitor& secureInput_;
  Cues& cues_;
  DictationFeedback& feedback_;
  MicrophoneNotices notices_;
  AutoSpacePolicy autoSpace_;
  const Logger log_;
  Scheduler::Timer transcriptExpiry_;
};

}  // namespace quorvel
