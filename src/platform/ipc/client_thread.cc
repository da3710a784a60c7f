#include "platform/ipc/client_thread.h"

#include <pthread.h>

#include <cstdlib>
#include <thread>

#include <asio/error.hpp>
#include <asio/executor_work_guard.hpp>

namespace quorvel::ipc {
namespace {

asio::io_context* context = nullptr;
std::thread* runner = nullptr;

// Connections may still be ending while the process exits: their handlers must be done before
// the error categories they report with are destroyed.
void stopAtExit() {
  context->stop();
  if (runner->joinable() && runner->get_id() != std::this_thread::get_id()) runner->join();
}

}  // namespace

asio::io_context& clientIoContext() {
  // Never destroyed; stopped and joined at exit.
  static asio::io_context* io = [] {
    // Made before the exit handler is registered, so they are destroyed after it has run.
    (void)asio::error::get_misc_category();
    (void)asio::error::get_netdb_category();
    (void)asio::error::get_addrinfo_category();
    (void)asio::error::get_system_category();
    context = new asio::io_context(1);
    runner = new std::thread([] {
      pthread_setname_np(pthread_self(), "quorvel.ipc");
      auto guard = asio::make_work_guard(*context);
      context->run();
    });
    std::atexit(stopAtExit);
    return context;
  }();
  return *io;
}

}  // namespace quorvel::ipc
