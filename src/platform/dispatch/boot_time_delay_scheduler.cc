/*
 * Schedules work on a boot-time timer. If creating or arming one fails, it logs the reason for
 * that call and hands the work to the steady scheduler instead.
 */
#include "platform/dispatch/boot_time_delay_scheduler.h"

#include <cstdio>

#include "platform/dispatch/boot_time_timer.h"
#include "platform/dispatch/delayed_work.h"
#include "platform/dispatch/steady_delay_scheduler.h"

namespace quorvel {

DelayScheduler::Cancel BootTimeDelayScheduler::after(std::chrono::nanoseconds delay,
                                                     std::function<void()> work) {
  Result<BootTimeTimer> created = BootTimeTimer::create(executor_);
  const Status armed = created.isOk() ? created->expiresAfter(delay) : created.status();
  if (!armed.isOk()) {
    std::fprintf(stderr, "boot-time delay falls back to the monotonic clock: %s\n",
                 armed.toString().c_str());
    return SteadyDelayScheduler(executor_).after(delay, std::move(work));
  }
  // The timer is moved into shared ownership handed to runWhenDue, so it outlives this call.
  return internal::runWhenDue(executor_, std::make_shared<BootTimeTimer>(std::move(created).value()),
                              std::move(work));
}

}  // namespace quorvel
