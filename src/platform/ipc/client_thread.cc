#include "platform/ipc/client_thread.h"

#include <pthread.h>

#include <thread>

#include <asio/executor_work_guard.hpp>

namespace quorvel::ipc {

asio::io_context& clientIoContext() {
  // Never destroyed: connections may still be ending while the process exits.
  static asio::io_context* context = [] {
    auto* io = new asio::io_context(1);
    std::thread([io] {
      pthread_setname_np(pthread_self(), "quorvel.ipc");
      auto guard = asio::make_work_guard(*io);
      io->run();
    }).detach();
    return io;
  }();
  return *context;
}

}  // namespace quorvel::ipc
