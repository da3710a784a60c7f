#include "app/windows/self_test_engine.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "platform/dispatch/serial_queue.h"

namespace quorvel {
namespace {

// Where the check waits for the engine; it lives as long as the process, as the client's own
// queue does, so a late reply never finds it gone.
SerialQueue& waitQueue() {
  static SerialQueue* const queue = new SerialQueue("local.brenik.quorvel.self-test");
  return *queue;
}

asio::awaitable<void> transcribeThen(std::shared_ptr<EngineClient> client, std::vector<float> samples,
                                     SelfTestEngine::Done done) {
  auto result = co_await client->transcribe(samples);
  std::fill(samples.begin(), samples.end(), 0.0f);
  done(std::move(result));
}

}  // namespace

void EngineClientSelfTestEngine::transcribe(std::vector<float> samples, Done done) {
  asio::co_spawn(waitQueue().executor(), transcribeThen(client_, std::move(samples), std::move(done)), asio::detached);
}

}  // namespace quorvel
