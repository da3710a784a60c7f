#pragma once

#include <asio/any_io_executor.hpp>

#include "platform/dispatch/delay_scheduler.h"

namespace quorvel {

// Delays on CLOCK_BOOTTIME (BootTimeTimer), so a delay includes time spent in suspend. Work
// runs on `executor`. If no timerfd can be made, the delay falls back to the monotonic clock
// and says so on stderr, rather than never running the work.
class BootTimeDelayScheduler final : public DelayScheduler {
 public:
  explicit BootTimeDelayScheduler(asio::any_io_executor executor) : executor_(std::move(executor)) {}

  Cancel after(std::chrono::nanoseconds delay, std::function<void()> work) override;

 private:
  asio::any_io_executor executor_;
};

}  // namespace quorvel
