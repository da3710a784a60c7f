#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/status.h"

namespace quorvel::ipc {

// The log of a service's refused peers, which any local process can make by the thousand: a
// refusal is logged in full when none was for an interval; those within it are only counted,
// and the next line says how many there were. Thread-safe.
class RefusalLog {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kInterval{10};

  explicit RefusalLog(std::string serviceName, Clock clock = std::chrono::steady_clock::now)
      : serviceName_(std::move(serviceName)), clock_(std::move(clock)) {}

  void refused(const Status& why);

  // Every refusal so far, logged or counted.
  std::uint64_t count() const;

 private:
  const std::string serviceName_;
  const Clock clock_;
  mutable std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> lastLine_;
  std::uint64_t unlogged_ = 0;  // since the last line
  std::uint64_t count_ = 0;
};

}  // namespace quorvel::ipc
