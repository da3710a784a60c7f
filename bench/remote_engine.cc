/*
 * Drives the engine process through an EngineClient synchronously. Each call spawns the client's
 * coroutines on a private io_context and runs it on the calling thread until they all end. wait
 * turns one awaitable into its result through runHere, and transcribeAtOnce spawns many awaitables
 * together so they overlap. Results that carry errors are turned into exceptions by check, except
 * for appends and cancels, whose results are dropped.
 */
#include "bench/remote_engine.h"

#include <unistd.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>

#include "shared/engine_xpc.h"
#include "shared/zeroing_samples.h"

namespace quorvel::bench {

namespace {

template <typename T>
void check(const EngineClientResult<T>& result, const char* call) {
  // The exception message puts the call's name before the client's description, as in "transcribe:
  // <error>".
  if (!result.isOk()) throw std::runtime_error(std::string(call) + ": " + result.error().description());
}

}  // namespace

// With autoReconnect false, the client does not reconnect on its own after the connection drops.
RemoteEngine::RemoteEngine() : client_(EngineClient::create(EngineXPC::serviceName(), /*autoReconnect=*/false)) {}

void RemoteEngine::runHere(std::vector<asio::awaitable<void>> operations) {
  // The io_context stops when it runs out of work, so it must be restarted before it can run
  // again.
  here_.restart();  // the last run's end of work stopped it
  std::size_t ended = 0;
  std::exception_ptr failure;
  // Completions run on here_ (a future's would run elsewhere and leave this thread waiting).
  for (asio::awaitable<void>& operation : operations) {
    // The completion captures local variables by reference; that is sound only because the loop
    // below does not return until every completion has run.
    asio::co_spawn(here_, std::move(operation), [&](std::exception_ptr error) {
      // Only the first exception is kept; later failures still count as ended but are dropped.
      if (error && !failure) failure = error;
      ++ended;
    });
  }
  while (ended < operations.size()) here_.run_one();
  if (failure) std::rethrow_exception(failure);
}

template <typename T>
T RemoteEngine::wait(asio::awaitable<T> operation) {
  std::vector<asio::awaitable<void>> one;
  if constexpr (std::is_void_v<T>) {
    one.push_back(std::move(operation));
    runHere(std::move(one));
  } else {
    // The client's results have no empty state.
    std::optional<T> result;
    auto store = [](std::optional<T>& to, asio::awaitable<T> from) -> asio::awaitable<void> {
      // The coroutine fills result before it completes, so the dereference after runHere always
      // finds a value unless runHere threw.
      to.emplace(co_await std::move(from));
    };
    one.push_back(store(result, std::move(operation)));
    runHere(std::move(one));
    return std::move(*result);
  }
}

void RemoteEngine::warmUp() { check(wait(client_->warmUp()), "warm-up"); }

void RemoteEngine::beginStream(const std::string& id) { check(wait(client_->beginStream(id)), "beginStream"); }

void RemoteEngine::appendStream(const std::string& id, std::int64_t offset, std::span<const float> block) {
  // The block is copied into a new vector, so the caller's span need not outlive the call.
  wait(client_->appendStream(id, offset, std::make_shared<const ZeroingSamples>(std::vector<float>(block.begin(), block.end()))));
}

EngineClientResult<std::string> RemoteEngine::streamProgress(const std::string& id) {
  return wait(client_->streamProgress(id));
}

// Any error the cancel returns is ignored.
void RemoteEngine::cancelStream(const std::string& id) { wait(client_->cancelStream(id)); }

void RemoteEngine::transcribeAtOnce(std::size_t calls, std::span<const float> samples) {
  auto transcribe = [](EngineClient& client, std::span<const float> samples) -> asio::awaitable<void> {
    check(co_await client.transcribe(samples), "transcribe");
  };
  std::vector<asio::awaitable<void>> all;
  // Every transcription is spawned before any is run, so all of the requests are in flight
  // together.
  for (std::size_t i = 0; i < calls; ++i) all.push_back(transcribe(*client_, samples));
  runHere(std::move(all));
}

pid_t RemoteEngine::enginePid() {
  const std::string parent = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line) || line.find("(QuorvelEngine) ") == std::string::npos) continue;
    // Parsing starts after the last ')', because the process name in parentheses may contain
    // spaces. For "42 (name) S 7 …", state is S and ppid is 7.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    // Only a child of this process that is not a zombie counts, and the pid comes from the
    // directory name.
    if (ppid == parent && state != "Z") return static_cast<pid_t>(std::stol(entry.path().filename().string()));
  }
  return -1;
}

}  // namespace quorvel::bench
