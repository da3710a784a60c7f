#pragma once

#include <optional>

#include "app/dictation/secure_input_blocker.h"
#include "app/dictation/secure_input_copy.h"
#include "app/support/observable.h"
#include "app/support/scheduler.h"
#include "platform/log/logger.h"

namespace quorvel {

class NotificationPosting;
class SecureInputProbe;

// Follows one blocked-typing episode at a time: it begins when a check finds secure input on
// and ends when a check or the once-a-second tick finds it off. Meanwhile it publishes the
// current blocker and lets the app post one notification per episode. GUI thread only; the
// probe, notifier and scheduler must outlive it.
class SecureInputMonitor {
 public:
  using Blocker = std::optional<SecureInputBlocker>;

  // `notifier` is bound to the "secure-input" notification.
  SecureInputMonitor(SecureInputProbe& probe, NotificationPosting& notifier, Scheduler& scheduler,
                     SecureInputCopy copy = SecureInputCopy());

  // The blocker in force now (none: typing works); starts the tick while blocked.
  Blocker check();
  // Reads the probe again: publishes a changed blocker or ends the episode.
  void tick();
  // A transcript was refused by secure input: the first time in an episode, and only when
  // `post`, the notification goes out.
  void textKept(bool post);

  const Blocker& blocker() const { return blocker_.get(); }
  // Called with each newly published blocker.
  [[nodiscard]] Observable<Blocker>::Subscription subscribe(Observable<Blocker>::Handler handler) {
    return blocker_.subscribe(std::move(handler));
  }
  bool notifiedThisEpisode() const { return notifiedThisEpisode_; }
  bool ticking() const { return ticker_.active(); }
  const SecureInputCopy& copy() const { return copy_; }

 private:
  void endEpisode();

  SecureInputProbe& probe_;
  NotificationPosting& notifier_;
  Scheduler& scheduler_;
  SecureInputCopy copy_;
  Logger log_;
  Observable<Blocker> blocker_;
  bool notifiedThisEpisode_ = false;
  Scheduler::Timer ticker_;  // last: cancelled before anything it uses goes
};

}  // namespace quorvel
