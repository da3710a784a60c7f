/*
 * Wraps a nonblocking CLOCK_BOOTTIME timerfd in an Asio descriptor. create makes and adopts the
 * fd, expiresAfter sets a one-shot deadline, and cancel disarms the timer and aborts pending
 * waits.
 */
#include "platform/dispatch/boot_time_timer.h"

#include <errno.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>

#include "platform/base/posix_error.h"

namespace quorvel {

Result<BootTimeTimer> BootTimeTimer::create(asio::any_io_executor executor) {
  const int fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd < 0) return posixError("timerfd_create(CLOCK_BOOTTIME)", errno);
  BootTimeTimer timer(std::move(executor));
  std::error_code ec;
  timer.descriptor_.assign(fd, ec);
  // The descriptor did not take the fd, so it is closed here to avoid leaking it.
  if (ec) {
    ::close(fd);
    return Status(StatusCode::resourceExhausted, "could not watch a timerfd: " + ec.message());
  }
  return timer;
}

Status BootTimeTimer::expiresAfter(std::chrono::nanoseconds delay) {
  // An all-zero it_value disarms a timerfd, so "at once" is one nanosecond.
  const auto ns = std::max<std::chrono::nanoseconds::rep>(delay.count(), 1);
  itimerspec spec{};
  // Splits the delay into seconds and a nanosecond remainder: 1'500'000'000 ns gives 1 s and
  // 500'000'000 ns. it_interval stays zero, so the timer fires only once.
  spec.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  spec.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  if (::timerfd_settime(descriptor_.native_handle(), 0, &spec, nullptr) != 0) {
    return posixError("timerfd_settime", errno);
  }
  return Status::ok();
}

void BootTimeTimer::cancel() {
  // The all-zero spec disarms the timerfd, so it cannot become readable after a cancel.
  const itimerspec disarmed{};
  ::timerfd_settime(descriptor_.native_handle(), 0, &disarmed, nullptr);
  std::error_code ignored;
  descriptor_.cancel(ignored);
}

}  // namespace quorvel
