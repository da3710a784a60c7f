/*
 * Tracks one blocked-typing episode. `check` reads the probe, publishes a changed blocker and
 * starts a one-second ticker, and `tick` repeats the read. Either one ends the episode once the
 * probe reports secure input off. Ending cancels the ticker, removes a notification that was
 * posted and publishes no blocker. `textKept` marks the episode as notified at most once, and
 * posts only when asked.
 */
#include "app/dictation/secure_input_monitor.h"


#include "app/dictation/log_categories.h"
#include "app/dictation/secure_input_probe.h"
#include "app/support/notification_posting.h"

namespace quorvel {
namespace {

constexpr double kTickSeconds = 1.0;

}  // namespace

SecureInputMonitor::SecureInputMonitor(SecureInputProbe& probe, NotificationPosting& notifier,
                                       Scheduler& scheduler, SecureInputCopy copy)
    : probe_(probe),
      notifier_(notifier),
      scheduler_(scheduler),
      copy_(std::move(copy)),
      log_(kLogSecureInput) {}

SecureInputMonitor::Blocker SecureInputMonitor::check() {
  if (!probe_.isEnabled()) {
    endEpisode();
    return std::nullopt;
  }
  const SecureInputBlocker now = SecureInputBlocker::from(probe_.holder());
  if (blocker() != now) {
    // Logged only when an episode begins, not when the holder changes within one.
    if (!blocker()) log_.info("typing blocked by secure input (%{public}s)", now.kind().rawValue());
    blocker_.set(now);
  }
  // The ticker lives in this object, so its work never outlives it.
  if (!ticker_.active()) ticker_ = scheduler_.every(kTickSeconds, [this] { tick(); });
  return now;
}

void SecureInputMonitor::tick() {
  if (!probe_.isEnabled()) {
    endEpisode();
    return;
  }
  const SecureInputBlocker now = SecureInputBlocker::from(probe_.holder());
  // Unlike check, tick neither logs nor starts the ticker.
  if (blocker() != now) blocker_.set(now);
}

void SecureInputMonitor::endEpisode() {
  ticker_.cancel();
  // With no blocker and no notification there is nothing to end, so nothing is logged or
  // published.
  if (!blocker() && !notifiedThisEpisode_) return;
  log_.info("secure input released: typing works again");
  if (notifiedThisEpisode_) notifier_.remove();
  notifiedThisEpisode_ = false;
  blocker_.set(std::nullopt);
}

void SecureInputMonitor::textKept(bool post) {
  // A call with post false still marks the episode, so later calls in the same episode post
  // nothing.
  if (!blocker() || notifiedThisEpisode_) return;
  notifiedThisEpisode_ = true;
  if (post) notifier_.post(copy_.title(blocker()), copy_.notificationBody(blocker()));
}

}  // namespace quorvel
