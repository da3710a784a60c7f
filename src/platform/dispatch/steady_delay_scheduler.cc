#include "platform/dispatch/steady_delay_scheduler.h"

#include <asio/steady_timer.hpp>

#include "platform/dispatch/delayed_work.h"

namespace quorvel {

DelayScheduler::Cancel SteadyDelayScheduler::after(std::chrono::nanoseconds delay,
                                                   std::function<void()> work) {
  // A fresh timer may be armed from any thread; after that only its executor touches it.
  return internal::runWhenDue(executor_, std::make_shared<asio::steady_timer>(executor_, delay),
                              std::move(work));
}

}  // namespace quorvel
