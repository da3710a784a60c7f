#include "app/state/engine_client_control.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "platform/dispatch/serial_queue.h"

namespace quorvel {
namespace {

// Where the app's awaits of the engine run; it lives as long as the process, as the
// client's own queue does, so a reply never finds it gone.
SerialQueue& waitQueue() {
  static SerialQueue* const queue = new SerialQueue("local.brenik.quorvel.app-engine");
  return *queue;
}

asio::awaitable<void> warmUpThen(std::shared_ptr<EngineClient> client, EngineControl::WarmUpDone done) {
  done(co_await client->warmUp());
}

}  // namespace

void EngineClientControl::warmUp(WarmUpDone done) {
  asio::co_spawn(waitQueue().executor(), warmUpThen(client_, std::move(done)), asio::detached);
}

}  // namespace quorvel
