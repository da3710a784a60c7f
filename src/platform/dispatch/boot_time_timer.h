#pragma once

#include <chrono>
#include <system_error>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include "platform/base/result.h"

namespace quorvel {

// A one-shot timer on CLOCK_BOOTTIME, so a delay includes time spent in suspend. Asio's own
// timers cannot do this: its reactor sleeps on a relative CLOCK_MONOTONIC timeout, which stops
// during suspend and wakes late. Here the io_context instead waits for a CLOCK_BOOTTIME timerfd
// to become readable. Like an Asio timer, one object must be used from one executor at a time.
//
// Usage:
//   QUORVEL_ASSIGN_OR_RETURN(BootTimeTimer timer, BootTimeTimer::create(executor));
//   QUORVEL_RETURN_IF_ERROR(timer.expiresAfter(std::chrono::seconds(60)));
//   timer.asyncWait([](std::error_code ec) { if (!ec) reconnect(); });
class BootTimeTimer {
 public:
  // Fails only when no timerfd can be made (out of descriptors or memory).
  static Result<BootTimeTimer> create(asio::any_io_executor executor);
  BootTimeTimer(BootTimeTimer&&) = default;
  BootTimeTimer& operator=(BootTimeTimer&&) = default;

  // Arms the timer `delay` from now (≤ 0: at once). Re-arming a pending timer moves its
  // deadline; the waiting handler stays.
  Status expiresAfter(std::chrono::nanoseconds delay);

  // Completes with no error when the deadline passes, or asio::error::operation_aborted after
  // cancel(). Any Asio completion token (a handler, asio::use_awaitable, ...).
  template <typename Token>
  auto asyncWait(Token&& token) {
    return descriptor_.async_wait(asio::posix::descriptor_base::wait_read, std::forward<Token>(token));
  }

  // Disarms the timer and aborts a pending wait.
  void cancel();

 private:
  explicit BootTimeTimer(asio::any_io_executor executor) : descriptor_(std::move(executor)) {}

  asio::posix::stream_descriptor descriptor_;
};

}  // namespace quorvel
