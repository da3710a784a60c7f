#include "platform/dispatch/serial_queue.h"

#include <pthread.h>

#include <asio/post.hpp>

namespace quorvel {

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), io_(1), executor_(io_.get_executor()), keepRunning_(executor_) {
  thread_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), label_.substr(0, 15).c_str());
    io_.run();
    // Out of work only once retired: the queue is this thread's to delete.
    if (retired_) delete this;
  });
}

SerialQueue::~SerialQueue() {
  io_.stop();
  if (thread_.joinable()) thread_.join();
}

void SerialQueue::retire(std::unique_ptr<SerialQueue> queue) {
  SerialQueue* released = queue.release();
  released->thread_.detach();
  released->retired_ = true;
  // From here on the thread may delete the queue at any moment: the last touch is the guard's.
  asio::executor_work_guard<Executor> last(std::move(released->keepRunning_));
  last.reset();
}

void SerialQueue::post(std::function<void()> work) { asio::post(io_, std::move(work)); }

}  // namespace quorvel
