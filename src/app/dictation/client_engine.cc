#include "app/dictation/client_engine.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "app/support/scheduler.h"
#include "platform/dispatch/serial_queue.h"
#include "shared/engine_client.h"

namespace quorvel {

// What the client's completions and the GUI thread share. The suspended tasks stay on the GUI
// side, so a task is only ever resumed or destroyed there.
struct ClientEngine::Link {
  std::mutex mutex;
  Scheduler* scheduler;  // null once the ClientEngine is gone
  // GUI thread only.
  std::map<std::uint64_t, task_detail::Owner> waiting;
  std::uint64_t nextCall = 0;

  explicit Link(Scheduler& s) : scheduler(&s) {}

  // Any thread.
  void deliver(std::function<void()> work) {
    const std::lock_guard lock(mutex);
    if (scheduler != nullptr) scheduler->post(std::move(work));
  }
};

namespace {

// Where the awaits of the client run. It lives as long as the process, as the client's own
// queue does, so a late reply never finds it gone.
SerialQueue& waitQueue() {
  static auto* const queue = new SerialQueue("local.brenik.quorvel.dictation-engine");
  return *queue;
}

// Suspends the calling task while `call` (an awaitable factory) runs on the wait queue, then
// resumes it on the GUI thread with the call's result.
template <typename T, typename Call>
struct Handoff {
  std::shared_ptr<ClientEngine::Link> link;
  Call call;
  std::shared_ptr<std::optional<T>> slot = std::make_shared<std::optional<T>>();

  bool await_ready() const noexcept { return false; }
  template <typename P>
  void await_suspend(std::coroutine_handle<P> h) {
    const std::uint64_t number = link->nextCall++;
    link->waiting.emplace(number, task_detail::base(h).takeOwner());
    asio::co_spawn(
        waitQueue().executor(),
        [link = link, call = std::move(call), slot = slot, number]() -> asio::awaitable<void> {
          T value = co_await call();
          link->deliver([link, slot, number, value = std::move(value)]() mutable {
            const auto found = link->waiting.find(number);
            if (found == link->waiting.end()) return;
            auto owner = std::move(found->second);
            link->waiting.erase(found);
            *slot = std::move(value);
            owner->resume();
          });
        },
        asio::detached);
  }
  T await_resume() { return std::move(**slot); }
};

// Awaited as a named local: GCC 12 destroys an awaited temporary of this kind twice.
template <typename T, typename Call>
Handoff<T, Call> handoff(const std::shared_ptr<ClientEngine::Link>& link, Call call) {
  return {link, std::move(call)};
}

struct Done {};

}  // namespace

ClientEngine::ClientEngine(std::shared_ptr<EngineClient> client, Scheduler& scheduler)
    : client_(std::move(client)), link_(std::make_shared<Link>(scheduler)) {}

ClientEngine::~ClientEngine() {
  {
    const std::lock_guard lock(link_->mutex);
    link_->scheduler = nullptr;
  }
  // Tasks still waiting for the engine go with their resumer, as the task library promises.
  auto waiting = std::move(link_->waiting);
  waiting.clear();
}

Task<EngineClientResult<Ack>> ClientEngine::beginStream(std::string id) {
  auto waiting = handoff<EngineClientResult<Ack>>(
      link_, [client = client_, id = std::move(id)] { return client->beginStream(id); });
  co_return co_await waiting;
}

Task<> ClientEngine::appendStream(std::string id, std::int64_t offset,
                                  std::shared_ptr<const ZeroingSamples> samples) {
  auto waiting = handoff<Done>(link_, [client = client_, id = std::move(id), offset,
                                        samples = std::move(samples)]() -> asio::awaitable<Done> {
    co_await client->appendStream(id, offset, samples);
    co_return Done{};
  });
  co_await waiting;
}

Task<EngineClientResult<TranscriptResult>> ClientEngine::finishStream(std::string id,
                                                                      std::int64_t totalSamples,
                                                                      double timeoutSeconds) {
  auto waiting = handoff<EngineClientResult<TranscriptResult>>(
      link_, [client = client_, id = std::move(id), totalSamples, timeoutSeconds] {
        return client->finishStream(id, totalSamples, timeoutSeconds);
      });
  co_return co_await waiting;
}

Task<EngineClientResult<std::string>> ClientEngine::streamProgress(std::string id) {
  auto waiting = handoff<EngineClientResult<std::string>>(
      link_, [client = client_, id = std::move(id)] { return client->streamProgress(id); });
  co_return co_await waiting;
}

void ClientEngine::cancelStream(std::string id) {
  asio::co_spawn(
      waitQueue().executor(),
      [client = client_, id = std::move(id)]() -> asio::awaitable<void> { co_await client->cancelStream(id); },
      asio::detached);
}

Task<EngineClientResult<TranscriptResult>> ClientEngine::transcribe(std::span<const float> samples) {
  // Copied now: the caller's storage may be wiped as soon as this returns.
  auto copy = ZeroingSamples::copying(samples);
  auto waiting = handoff<EngineClientResult<TranscriptResult>>(
      link_, [client = client_, copy = std::move(copy)] { return client->transcribe(copy->samples()); });
  co_return co_await waiting;
}

}  // namespace quorvel
