#pragma once

#include <asio/any_io_executor.hpp>

#include "platform/dispatch/delay_scheduler.h"

namespace quorvel {

// Delays on Asio's steady timer (CLOCK_MONOTONIC: stops while the machine sleeps, like reply
// time limits should). Work runs on `executor`.
class SteadyDelayScheduler final : public DelayScheduler {
 public:
  explicit SteadyDelayScheduler(asio::any_io_executor executor) : executor_(std::move(executor)) {}

  Cancel after(std::chrono::nanoseconds delay, std::function<void()> work) override;

 private:
  asio::any_io_executor executor_;
};

}  // namespace quorvel
