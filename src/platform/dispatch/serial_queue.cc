#include "platform/dispatch/serial_queue.h"

#include <pthread.h>

#include <asio/post.hpp>

namespace quorvel {

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), io_(1), executor_(io_.get_executor()), keepRunning_(executor_) {
  thread_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), label_.substr(0, 15).c_str());
    io_.run();
  });
}

SerialQueue::~SerialQueue() {
  io_.stop();
  thread_.join();
}

void SerialQueue::post(std::function<void()> work) { asio::post(io_, std::move(work)); }

}  // namespace quorvel
