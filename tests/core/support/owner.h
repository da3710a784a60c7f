#pragma once

#include <utility>

#include <asio/post.hpp>

#include "platform/dispatch/manual_executor.h"

namespace quorvel::test {

// The serial executor that owns a streaming session in tests: run() executes test code on it,
// on the calling thread, as the engine's work queue would.
class Owner {
 public:
  ManualExecutor::Executor executor() { return executor_.executor(); }
  template <typename F>
  void run(F&& work) {
    asio::post(executor_.executor(), std::forward<F>(work));
    executor_.runUntilIdle();
  }

 private:
  ManualExecutor executor_;
};

}  // namespace quorvel::test
