#include "bench/remote_engine.h"

#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "shared/engine_xpc.h"
#include "shared/zeroing_samples.h"

namespace quorvel::bench {

namespace {

template <typename T>
void check(const EngineClientResult<T>& result, const char* call) {
  if (!result.isOk()) throw std::runtime_error(std::string(call) + ": " + result.error().description());
}

}  // namespace

RemoteEngine::RemoteEngine() : client_(EngineClient::create(EngineXPC::serviceName(), /*autoReconnect=*/false)) {}

template <typename T>
T RemoteEngine::wait(asio::awaitable<T> operation) {
  if constexpr (std::is_void_v<T>) {
    asio::co_spawn(queue_.executor(), std::move(operation), asio::use_future).get();
  } else {
    // The client's results have no empty state, which a future of them would need.
    std::optional<T> result;
    auto store = [&]() -> asio::awaitable<void> { result.emplace(co_await std::move(operation)); };
    asio::co_spawn(queue_.executor(), store, asio::use_future).get();
    return std::move(*result);
  }
}

void RemoteEngine::warmUp() { check(wait(client_->warmUp()), "warm-up"); }

void RemoteEngine::beginStream(const std::string& id) { check(wait(client_->beginStream(id)), "beginStream"); }

void RemoteEngine::appendStream(const std::string& id, std::int64_t offset, std::span<const float> block) {
  wait(client_->appendStream(id, offset, std::make_shared<const ZeroingSamples>(std::vector<float>(block.begin(), block.end()))));
}

EngineClientResult<std::string> RemoteEngine::streamProgress(const std::string& id) {
  return wait(client_->streamProgress(id));
}

void RemoteEngine::cancelStream(const std::string& id) { wait(client_->cancelStream(id)); }

}  // namespace quorvel::bench
