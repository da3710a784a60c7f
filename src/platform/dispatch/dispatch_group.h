#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>

namespace quorvel {

// Counts outstanding work: enter() before it starts, leave() when it ends. wait() blocks until
// the count is zero, and notify() posts a routine for that moment. Thread-safe.
class DispatchGroup {
 public:
  void enter();
  // A leave() without its enter() is a programming error and aborts, naming the group.
  void leave();
  // Blocks, without limit, until the count is zero. Never call it on an executor that a
  // leaving task needs.
  void wait();
  // Posts `work` to `executor` once the count is zero: at once if it is zero now, otherwise
  // when the last outstanding leave() happens. Each routine runs once.
  void notify(asio::any_io_executor executor, std::function<void()> work);

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  std::int64_t count_ = 0;
  std::vector<std::pair<asio::any_io_executor, std::function<void()>>> notifications_;
};

}  // namespace quorvel
