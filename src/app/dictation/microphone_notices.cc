/*
 * Turns each empty dictation into a streak decision and a notification: the selection is reduced
 * to a view, `NoSpeechNotice` picks the kind, `NoSpeechStreak` says whether to warn, post or
 * withdraw, and `silencePosted_` remembers whether the notice on screen is about silence so later
 * sound can take it down.
 */
#include "app/dictation/microphone_notices.h"

#include <cmath>
#include <cstdint>

#include "app/dictation/log_categories.h"
#include "app/dictation/recording_copy.h"
#include "app/support/notification_posting.h"

namespace quorvel {
namespace {

std::optional<MicrophoneView> viewOf(const std::optional<MicrophoneSelection>& selection) {
  if (!selection) return std::nullopt;
  MicrophoneView view;
  if (selection->device) {
    view.device = MicrophoneView::Device{selection->device->id, selection->device->name, selection->device->isBuiltIn};
  }
  view.setting = selection->setting;
  view.builtInAvailable = selection->builtInAvailable;
  return view;
}

}  // namespace

MicrophoneNotices::MicrophoneNotices(NotificationPosting& notifier, std::function<double()> wallClock)
    : microphoneNotifier_(notifier),
      wallClock_(std::move(wallClock)),
      log_(kLogDictation) {}

std::optional<NoSpeechNotice> MicrophoneNotices::noSpeech(double heldSeconds, double peakDBFS,
                                                          const std::optional<MicrophoneSelection>& microphone) {
  const auto view = viewOf(microphone);
  const auto notice = NoSpeechNotice::choose(heldSeconds, peakDBFS, view);
  // Counted even when no notice applies; the streak itself ignores holds under a second.
  const auto answer = noSpeechStreak_.empty(heldSeconds, wallClock_(), MicrophoneKey::of(view));
  const char* why = !notice ? "short hold" : notice->kind == NoSpeechNotice::soundWithoutSpeech ? "sound without speech" : "silence";
  log_.info("no speech after %{public}.*f s, peak %{public}ld dBFS: %{public}s; %{public}ld in a row", 1, heldSeconds,
            static_cast<std::int64_t>(std::lround(peakDBFS)), why, static_cast<std::int64_t>(noSpeechStreak_.count));
  // Sound heard again: the microphone is no longer sending silence, whatever was said.
  const bool silenceDisproved = notice && notice->kind == NoSpeechNotice::soundWithoutSpeech && silencePosted_;
  // Withdrawing comes before posting, so a notification for a new streak is not removed right
  // after it goes out.
  if (answer.withdraw || silenceDisproved) withdraw();
  if (!notice) return std::nullopt;
  if (answer.notify) {
    microphoneNotifier_.post(microphoneCopy_.notificationTitle(*notice),
                             RecordingCopy::notificationBody(*notice, microphoneCopy_));
    // A notice about sound leaves the flag false, so a later sound notice does not withdraw it.
    silencePosted_ = notice->kind == NoSpeechNotice::silence;
  }
  if (!answer.warn) return std::nullopt;
  return notice;
}

void MicrophoneNotices::textHeard() {
  // Read before `clear`, which resets it, so only a notification of this streak is removed.
  const bool notified = noSpeechStreak_.notified;
  noSpeechStreak_.clear();
  if (notified) withdraw();
}

void MicrophoneNotices::microphoneChanged(const MicrophoneSelection& selection) {
  if (noSpeechStreak_.microphoneChanged(MicrophoneKey::of(viewOf(selection))).withdraw) withdraw();
}

void MicrophoneNotices::withdraw() {
  microphoneNotifier_.remove();
  silencePosted_ = false;
}

}  // namespace quorvel
