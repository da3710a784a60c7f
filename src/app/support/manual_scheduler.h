#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "app/support/scheduler.h"

namespace quorvel {

// A Scheduler for tests: time moves only in `advance`, and due work runs there, in order of its
// due time (then of scheduling). Work posted from any thread waits for the next `advance` or
// `runPending`.
class ManualScheduler final : public Scheduler {
 public:
  explicit ManualScheduler(double startSeconds = 1000.0) : now_(startSeconds) {}
  ~ManualScheduler() override;

  double now() const override;
  void post(std::function<void()> work) override;
  [[nodiscard]] Timer after(double seconds, std::function<void()> work) override;
  [[nodiscard]] Timer every(double seconds, std::function<void()> work) override;

  // Moves time forward by `seconds`, running every piece of work that falls due on the way
  // (work it schedules included), with `now()` at each one's due time.
  void advance(double seconds);
  // Runs what is due now, posted work included, without moving time.
  void runPending() { advance(0); }

  // Work that is still waiting (cancelled timers excluded).
  std::size_t pendingCount() const;

 private:
  struct Entry;
  using Key = std::tuple<double, std::uint64_t>;

  void schedule(const std::shared_ptr<Entry>& entry, double due);

  mutable std::mutex mutex_;
  double now_;
  std::uint64_t sequence_ = 0;
  std::map<Key, std::shared_ptr<Entry>> queue_;
};

}  // namespace quorvel
