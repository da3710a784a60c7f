#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace quorvel {

// A serial queue: one io_context run by one thread, so work posted to it runs one item at a
// time in posting order. The thread is named after `label` cut to 15 bytes (the kernel's
// limit). Coroutines and timers use executor(); post() is for plain work.
//
// Destruction stops the queue: work already running finishes, then the thread is joined. Work
// and timers still pending are destroyed without being run. Must not be destroyed on its own
// thread; retire() lets a queue go without waiting for it.
class SerialQueue {
 public:
  using Executor = asio::io_context::executor_type;

  explicit SerialQueue(std::string label);
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const { return label_; }
  Executor executor() const { return executor_; }
  // Thread-safe.
  void post(std::function<void()> work);
  // True when called from work running on this queue.
  bool isCurrent() const { return executor_.running_in_this_thread(); }

  // Lets `queue` go without waiting: the work posted to it still runs, in order, then its thread
  // ends and takes the queue with it. From any thread, its own included, but only once every
  // other thread's last post() to it has returned: the queue may be gone as soon as its work is.
  static void retire(std::unique_ptr<SerialQueue> queue);

 private:
  const std::string label_;
  asio::io_context io_;
  const Executor executor_;
  asio::executor_work_guard<Executor> keepRunning_;
  std::atomic<bool> retired_{false};
  std::thread thread_;
};

}  // namespace quorvel
