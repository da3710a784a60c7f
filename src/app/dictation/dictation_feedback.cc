/*
 * Tells the user and the app how each dictation went. Messages go to the pill, while warn and fail
 * leave the pill and the status alone during a new capture so that its meter keeps running. fail
 * logs the error, records it as the last error and plays the cue. Two seconds later it puts the
 * status back to transcribing or rest, reading the queue's pending count and the hotkey machine's
 * enabled flag.
 */
#include "app/dictation/dictation_feedback.h"

#include <string>

#include "app/audio/audio_source.h"
#include "app/dictation/cues.h"
#include "app/dictation/dictation_hud.h"
#include "app/dictation/dictation_queue.h"
#include "app/dictation/hotkey_state_machine.h"
#include "app/dictation/log_categories.h"
#include "app/state/app_model.h"
#include "app/support/localizer.h"

namespace quorvel {
namespace {

// Qt strings become standard strings for the logger's arguments and for the model.
std::string text(const QString& value) { return value.toStdString(); }

}  // namespace

DictationFeedback::DictationFeedback(Environment environment)
    : scheduler_(environment.scheduler),
      model_(environment.model),
      hud_(environment.hud),
      cues_(environment.cues),
      audio_(environment.audio),
      queue_(environment.queue),
      machine_(environment.machine),
      log_(kLogDictation) {}

void DictationFeedback::show(const RecordingCopy::Message& message) {
  hud_.showMessage(message.symbol, message.text, message.detail, message.seconds);
}

// Not over a new recording's pill: the message would end its meter for good.
void DictationFeedback::warn(const RecordingCopy::Message& message) {
  if (!audio_.isCapturing()) show(message);
  cues_.play(Cues::Cue::error);
}

void DictationFeedback::fail(const char* message, const QString& detail, const std::optional<QString>& shownDetail) {
  // The untranslated message and the raw detail go only to the log; the user sees the localized
  // text.
  log_.error("%{public}s: %{public}s", message, text(detail));
  const QString shown = Localizer::tr(message);
  model_.setLastError(text(shown));
  cues_.play(Cues::Cue::error);
  // The error is recorded and sounded even over a new capture; only the pill and the status are
  // left to that capture.
  if (audio_.isCapturing()) return;
  show(RecordingCopy::failure(shown, shownDetail));
  model_.setDictation(AppModel::Dictation::error(text(shown)));
  failureReset_ = scheduler_.after(failureResetSeconds, [this] {
    // A status that has moved off error since the failure is left as it is.
    if (model_.dictation().get().kind() != AppModel::Dictation::Kind::error) return;
    if (queue_.pendingCount() > 0) {
      model_.setDictation(AppModel::Dictation::transcribing());
    } else {
      rest();
    }
  });
}

void DictationFeedback::hideHUDIfDone() {
  if (audio_.isCapturing()) return;
  // With zero or one pending turn the pill hides; from two turns on it says transcribing.
  if (queue_.pendingCount() < 2) {
    hud_.hide();
  } else {
    hud_.showTranscribing();
  }
}

void DictationFeedback::rest() {
  model_.setDictation(machine_.enabled() ? AppModel::Dictation::idle() : AppModel::Dictation::paused());
}

void DictationFeedback::finished(const RecordingOutcome& outcome, const std::optional<DictationTimings>& timings) {
  // Text that reached the app shows that whatever failed before works again.
  using Kind = RecordingOutcome::Kind;
  if (outcome.kind == Kind::typed || outcome.kind == Kind::pasted) model_.setLastError(std::nullopt);
  if (onFinished_) onFinished_(outcome, timings);
}

}  // namespace quorvel
