#pragma once

#include <cstddef>

#include <asio/io_context.hpp>

namespace quorvel {

// An executor for tests that runs nothing until asked: posted work and coroutine resumptions
// wait until runUntilIdle() runs them on the calling thread. Pair it with a
// ManualDelayScheduler for time.
class ManualExecutor {
 public:
  using Executor = asio::io_context::executor_type;

  Executor executor() { return io_.get_executor(); }

  // Runs ready work, including work that it posts, until none is left. Returns how many
  // handlers ran. Never blocks: work waiting on a real timer or socket stays pending.
  std::size_t runUntilIdle() {
    std::size_t ran = 0;
    while (const std::size_t n = io_.poll()) ran += n;
    io_.restart();
    return ran;
  }

 private:
  asio::io_context io_{1};
};

}  // namespace quorvel
