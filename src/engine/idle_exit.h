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
  // Shared with the pending work, which may run while this object goes. A timer that fires just
  // as a connection opens (its cancel came too late) finds the count raised, or a newer arming,
  // and does nothing.
  struct State {
    explicit State(std::function<void()> f) : onIdle(std::move(f)) {}
    const std::function<void()> onIdle;
    std::mutex mutex;
    std::int64_t connections = 0;     // guarded by mutex
    std::uint64_t arming = 0;         // guarded by mutex: the number of the latest arming
    DelayScheduler::Cancel pending;   // guarded by mutex
  };

  void arm();  // with state_->mutex held

  const std::chrono::nanoseconds timeout_;
  const std::shared_ptr<DelayScheduler> scheduler_;
  const std::shared_ptr<State> state_;
};

}  // namespace quorvel
