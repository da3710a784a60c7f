#pragma once

#include <functional>
#include <optional>

#include "app/audio/microphone_selection.h"
#include "app/dictation/microphone_copy.h"
#include "app/dictation/no_speech_notice.h"
#include "app/dictation/no_speech_streak.h"
#include "platform/log/logger.h"

namespace quorvel {

class NotificationPosting;

// The streak of dictations without speech and the microphone notification it posts: once per
// streak, withdrawn when a dictation gives text, when the microphone changes, or when sound
// disproves a notice about silence. GUI thread only; the notifier must outlive it.
class MicrophoneNotices {
 public:
  // `notifier` is bound to the "microphone" notification; `wallClock` gives seconds.
  MicrophoneNotices(NotificationPosting& notifier, std::function<double()> wallClock);

  // A dictation without text, held `heldSeconds` with a peak of `peakDBFS` on `microphone`:
  // counted, logged, and the notification posted or withdrawn. Returns the notice the pill
  // should warn about now, if any.
  std::optional<NoSpeechNotice> noSpeech(double heldSeconds, double peakDBFS,
                                         const std::optional<MicrophoneSelection>& microphone);
  // A dictation gave text: the streak starts over.
  void textHeard();
  void microphoneChanged(const MicrophoneSelection& selection);

  const NoSpeechStreak& noSpeechStreak() const { return noSpeechStreak_; }
  const MicrophoneCopy& microphoneCopy() const { return microphoneCopy_; }

 private:
  void withdraw();

  NotificationPosting& microphoneNotifier_;
  const std::function<double()> wallClock_;
  MicrophoneCopy microphoneCopy_;
  NoSpeechStreak noSpeechStreak_;
  bool silencePosted_ = false;  // the notification on screen is about silence
  const Logger log_;
};

}  // namespace quorvel
