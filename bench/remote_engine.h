#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include "shared/engine_client.h"

namespace quorvel::bench {

// The engine program through the app's own client, each call waited for on the calling thread,
// as the app's caller waits on its own. The first call starts the engine from the bundle the
// program runs from (EngineHost). Failures throw std::runtime_error with the client's error.
class RemoteEngine {
 public:
  RemoteEngine();

  void warmUp();
  void beginStream(const std::string& id);
  // Returns once the block is handed to the transport: appends are one-way, and the engine takes
  // them in order with the calls that follow.
  void appendStream(const std::string& id, std::int64_t offset, std::span<const float> block);
  // The stream's committed text, or the error for a stream the engine does not know.
  EngineClientResult<std::string> streamProgress(const std::string& id);
  void cancelStream(const std::string& id);
  // Sends `calls` one-shot transcriptions of `samples` at once, without waiting for any, then
  // waits for them all.
  void transcribeAtOnce(std::size_t calls, std::span<const float> samples);
  // The engine process this client started; -1 before the first call.
  static pid_t enginePid();

 private:
  template <typename T>
  T wait(asio::awaitable<T> operation);
  // Runs `operations` on this thread until all have ended; rethrows the first failure.
  void runHere(std::vector<asio::awaitable<void>> operations);

  asio::io_context here_;  // the calls' executor, run by the thread that waits
  std::shared_ptr<EngineClient> client_;
};

}  // namespace quorvel::bench
