#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ipc/connection.h"
#include "support/await.h"
#include "test_service.h"

namespace quorvel::ipc::test {

using quorvel::test::await;

// What one call ended with: the reply's values or the error's description.
struct Outcome {
  bool replied = false;
  std::vector<Value> values;
  std::string error;
};

// Sends `selector` and returns a future of its outcome; counts the handlers that ran.
struct Call {
  std::shared_ptr<std::promise<Outcome>> promise = std::make_shared<std::promise<Outcome>>();
  std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
  std::future<Outcome> future = promise->get_future();

  Call(Connection& c, std::size_t selector, std::vector<Value> args = {}) {
    auto p = promise;
    auto r = runs;
    c.send(
        selector, std::move(args),
        [p, r](std::vector<Value>& values) {
          if (r->fetch_add(1) == 0) p->set_value(Outcome{true, values, {}});
          return true;
        },
        [p, r](const Error& e) {
          if (r->fetch_add(1) == 0) p->set_value(Outcome{false, {}, e.localizedDescription()});
        });
  }
  Outcome outcome() { return await(future); }
};

// Counts a handler's runs and lets a test wait for the first.
struct HandlerProbe {
  std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::promise<void>> first = std::make_shared<std::promise<void>>();
  std::shared_future<void> ran = first->get_future().share();

  std::function<void()> handler() {
    return [r = runs, p = first] {
      if (r->fetch_add(1) == 0) p->set_value();
    };
  }
  void wait() {
    if (ran.wait_for(quorvel::test::kHangGuard) != std::future_status::ready) {
      ADD_FAILURE() << "handler did not run";
      std::abort();
    }
  }
  int count() const { return runs->load(); }
};

// Waits until every handler queued so far on `c`'s thread has run: a message sent on an ended
// connection fails on that thread after them.
inline void drain(Connection& c) { Call(c, kEcho, {Value::ofString("drain")}).outcome(); }

}  // namespace quorvel::ipc::test
