#include "bench/remote_engine.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <string>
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

void RemoteEngine::transcribeAtOnce(std::size_t calls, std::span<const float> samples) {
  std::vector<std::future<void>> done;
  for (std::size_t i = 0; i < calls; ++i) {
    done.push_back(asio::co_spawn(
        queue_.executor(),
        [this, samples]() -> asio::awaitable<void> { check(co_await client_->transcribe(samples), "transcribe"); },
        asio::use_future));
  }
  for (std::future<void>& call : done) call.get();
}

pid_t RemoteEngine::enginePid() {
  const std::string parent = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line) || line.find("(QuorvelEngine) ") == std::string::npos) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == parent && state != "Z") return static_cast<pid_t>(std::stol(entry.path().filename().string()));
  }
  return -1;
}

}  // namespace quorvel::bench
