#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/dispatch/delay_scheduler.h"

namespace quorvel {

// Ends the engine once no client has been connected for a while. The app's launcher makes the
// engine end with the app; this covers an engine that no app is using any more for another
// reason (started by hand, or its app lost the connection for good). Thread-safe.
class IdleExit {
 public:
  static constexpr std::chrono::minutes kDefaultTimeout{10};

  // Starts counting at once: no client is connected yet. `onIdle` runs on the scheduler's
  // executor whenever `timeout` has passed without a client.
  IdleExit(std::chrono::nanoseconds timeout, std::shared_ptr<DelayScheduler> scheduler, std::function<void()> onIdle);
  ~IdleExit();
  IdleExit(const IdleExit&) = delete;
  IdleExit& operator=(const IdleExit&) = delete;

  void connectionOpened();
  void connectionClosed();

 private:
  void arm();  // with mutex_ held

  const std::chrono::nanoseconds timeout_;
  const std::shared_ptr<DelayScheduler> scheduler_;
  // Shared with the pending work, which may run while this object goes.
  const std::shared_ptr<std::function<void()>> onIdle_;

  std::mutex mutex_;
  std::int64_t connections_ = 0;     // guarded by mutex_
  DelayScheduler::Cancel pending_;  // guarded by mutex_
};

}  // namespace quorvel
