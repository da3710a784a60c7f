/*
 * Runs an engine client whose own state lives on one executor: each public call hops there with
 * `onExecutor`, runs its `...Here` body, and hands the outcome back to the caller's executor.
 * Every message goes through `invoke`, which races the reply, the transport's error and a timer
 * through one shared ResumeOnce. A connection is made on demand by `currentConnection` and tagged
 * with a generation. A connection failure or an interrupted/invalidated callback for the current
 * generation drops it and, with auto-reconnect on, schedules a warm-up after a back-off. Other
 * threads read only a snapshot that `publish` copies under a mutex.
 */
#include "shared/engine_client.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <fmt/format.h>

#include "platform/dispatch/boot_time_delay_scheduler.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/steady_delay_scheduler.h"
#include "shared/ipc_engine_connection.h"
#include "shared/log_categories.h"
#include "shared/resume_once.h"
#include "shared/zeroing_pcm.h"

// Inside coroutines, lambdas are named before they are passed on: GCC 12 destroys a lambda
// temporary of a co_await expression twice.

namespace quorvel {
namespace {

// Fixed limits for warm-up, begin-stream and progress; transcriptions and stream finishes get
// theirs from the audio length or the caller.
constexpr double kWarmUpLimitSeconds = 60;
constexpr double kBeginStreamLimitSeconds = 30;
constexpr double kProgressLimitSeconds = 10;
// Samples per second of the wire PCM, used to turn a sample count into seconds of audio.
constexpr double kSampleRate = 16000;
// Keeps a caller's absurd limit from overflowing the timer's nanoseconds.
constexpr double kLongestLimitSeconds = 365.0 * 24 * 3600;

// Shared by the reply, the transport error handler and the timer of one call, each of which may
// resume it.
template <typename T>
using Once = std::shared_ptr<ResumeOnce<EngineClientResult<T>>>;

// A limit the timer can take: NaN and negatives expire at once, huge ones are capped.
double usableLimit(double seconds) {
  // E.g. NaN and -5 both become 0, and 1e12 becomes one year's worth of seconds.
  return std::isnan(seconds) ? 0 : std::clamp(seconds, 0.0, kLongestLimitSeconds);
}

std::string timeoutMessage(double limitSeconds) {
  // Truncated rather than rounded: a limit of 29.9 s reads "within 29 s".
  return fmt::format("the engine did not answer within {:.0f} s", std::trunc(limitSeconds));
}

EngineClientError engineError(const ipc::Error& error) {
  return EngineClientError::engine(error.code(), error.localizedDescription());
}

// The reply of a message that answers with a value or an error.
template <typename T>
ipc::Reply<std::optional<T>, std::optional<ipc::Error>> valueReply(Once<T> once) {
  return ipc::Reply<std::optional<T>, std::optional<ipc::Error>>(
      [once](std::optional<T> value, std::optional<ipc::Error> error) {
        // An error takes precedence over a value; a reply with neither becomes engine error 0,
        // "empty reply".
        if (error) {
          once->resume(engineError(*error));
        } else if (value) {
          once->resume(std::move(*value));
        } else {
          once->resume(EngineClientError::engine(0, "empty reply"));
        }
      });
}

// Sends one message through `connection` and waits for the first of its reply, the transport's
// error and the time limit. Needs nothing of the client but the connection.
template <typename T, typename Send>
asio::awaitable<EngineClientResult<T>> invoke(EngineConnection& connection, double timeout,
                                              DelayScheduler& timers, Send send) {
  auto once = ResumeOnce<EngineClientResult<T>>::create();
  const double limit = usableLimit(timeout);
  // The timer is armed before the proxy is requested, so a send that never gets an answer still
  // ends at the limit.
  auto cancelTimer = timers.after(
      std::chrono::round<std::chrono::nanoseconds>(std::chrono::duration<double>(limit)),
      [once, message = timeoutMessage(limit)] { once->resume(EngineClientError::connection(message)); });
  // Transport errors on this proxy resolve the call as a connection failure, which `call` treats
  // as a lost connection.
  auto proxy = connection.remoteObjectProxy(
      [once](const std::string& description) { once->resume(EngineClientError::connection(description)); });
  if (!proxy) {
    once->resume(EngineClientError::connection("no engine proxy"));
  } else {
    send(*proxy, once);
  }
  auto outcome = co_await once->wait();
  cancelTimer();  // the expiry could change nothing now
  co_return outcome;
}

// Runs `body(*client)` as a coroutine of its own on `executor` and resumes the caller, on the
// caller's executor, with its outcome. The outcome travels through a ResumeOnce, not through
// co_spawn's own awaitable completion: that one lets go of its hold on the caller's executor on
// this side after the caller has resumed, when the caller may already have destroyed it.
template <typename T, typename Client, typename Body>
asio::awaitable<T> runOn(asio::any_io_executor executor, std::shared_ptr<Client> client, Body body) {
  if constexpr (std::is_void_v<T>) {
    // In a pair: a wait for a bare exception_ptr would be asio's own error signature.
    using Outcome = std::pair<std::exception_ptr, bool>;
    auto done = ResumeOnce<Outcome>::create();
    // The spawned coroutine holds the client, so it stays alive until the body ends even if every
    // caller reference is gone.
    auto run = [client, body = std::move(body)]() -> asio::awaitable<void> { co_await body(*client); };
    auto finished = [done](std::exception_ptr thrown) { done->resume(Outcome(thrown, true)); };
    asio::co_spawn(executor, std::move(run), std::move(finished));
    // An exception thrown by the body is rethrown here, on the caller's side after the hop back.
    if (const Outcome outcome = co_await done->wait(); outcome.first) std::rethrow_exception(outcome.first);
  } else {
    // A spawned coroutine hands back a default-constructed value when it throws, so the value
    // travels in an optional.
    using Outcome = std::pair<std::exception_ptr, std::optional<T>>;
    auto done = ResumeOnce<Outcome>::create();
    auto run = [client, body = std::move(body)]() -> asio::awaitable<std::optional<T>> {
      co_return co_await body(*client);
    };
    auto finished = [done](std::exception_ptr thrown, std::optional<T> value) {
      done->resume(Outcome(thrown, std::move(value)));
    };
    asio::co_spawn(executor, std::move(run), std::move(finished));
    Outcome outcome = co_await done->wait();
    if (outcome.first) std::rethrow_exception(outcome.first);
    // When nothing was thrown, the optional holds the body's value.
    co_return std::move(*outcome.second);
  }
}

}  // namespace

// Every client must be owned by a shared_ptr, since its methods call shared_from_this and
// weak_from_this.
std::shared_ptr<EngineClient> EngineClient::create(std::string serviceName, bool autoReconnect,
                                                   Environment environment) {
  return std::shared_ptr<EngineClient>(
      new EngineClient(std::move(serviceName), autoReconnect, std::move(environment)));
}

std::shared_ptr<EngineClient> EngineClient::create(std::string serviceName, bool autoReconnect) {
  // Never destroyed: the last reference to a client may go on this queue's own thread, where
  // the queue could not be joined.
  static SerialQueue* const queue = new SerialQueue("local.brenik.quorvel.engine-client");
  // All parts share this one executor, so timer callbacks are delivered to the same executor as
  // the client's own work.
  const asio::any_io_executor executor = queue->executor();
  return create(std::move(serviceName), autoReconnect,
                {.executor = executor,
                 .connections = std::make_shared<IpcEngineConnectionFactory>(),
                 .replyTimers = std::make_shared<SteadyDelayScheduler>(executor),
                 .reconnectTimers = std::make_shared<BootTimeDelayScheduler>(executor)});
}

EngineClient::EngineClient(std::string serviceName, bool autoReconnect, Environment environment)
    : serviceName_(std::move(serviceName)),
      autoReconnect_(autoReconnect),
      environment_(std::move(environment)),
      log_(kLogEngineClient) {}

// Getters read only the published snapshot under the mutex, never the executor-owned fields, so
// any thread may call them.
EngineClient::State EngineClient::state() const {
  std::lock_guard lock(publishedMutex_);
  return published_.state;
}

std::shared_ptr<EngineConnection> EngineClient::readyConnection() const {
  std::lock_guard lock(publishedMutex_);
  // A connection is handed out only while the snapshot says ready; during warm-up or after a
  // failure, callers get null.
  return published_.state == State::ready ? published_.connection : nullptr;
}

std::optional<EngineInfo> EngineClient::info() const {
  std::lock_guard lock(publishedMutex_);
  return published_.info;
}

std::optional<std::string> EngineClient::lastError() const {
  std::lock_guard lock(publishedMutex_);
  return published_.lastError;
}

std::int64_t EngineClient::reconnects() const {
  std::lock_guard lock(publishedMutex_);
  return published_.reconnects;
}

std::string_view EngineClient::rawValue(State state) {
  switch (state) {
    case State::disconnected: return "disconnected";
    case State::warmingUp: return "warmingUp";
    case State::ready: return "ready";
    case State::failed: return "failed";
  }
  // Reached only for a value outside the enum, which then reads as disconnected.
  return "disconnected";
}

// The inverse of rawValue; an unknown string gives none.
std::optional<EngineClient::State> EngineClient::stateFromRawValue(std::string_view raw) {
  for (State state : {State::disconnected, State::warmingUp, State::ready, State::failed}) {
    if (rawValue(state) == raw) return state;
  }
  return std::nullopt;
}

template <typename T, typename Body>
asio::awaitable<T> EngineClient::onExecutor(Body body) {
  // The client is held from now: a caller may drop its reference before awaiting.
  return runOn<T>(environment_.executor, shared_from_this(), std::move(body));
}

void EngineClient::setStateHandler(StateHandler handler) {
  // Set on the executor, so it never races `setState` invoking it; state changes processed before
  // this post runs still see the old handler.
  asio::post(environment_.executor,
             [self = shared_from_this(), handler = std::move(handler)]() mutable {
               self->stateHandler_ = std::move(handler);
             });
}

asio::awaitable<EngineClientResult<EngineInfo>> EngineClient::warmUp() {
  return onExecutor<EngineClientResult<EngineInfo>>(
      [](EngineClient& client) { return client.warmUpHere(); });
}

asio::awaitable<EngineClientResult<TranscriptResult>> EngineClient::transcribe(
    std::span<const float> samples) {
  // Copied here, before the hop: the caller's span may be gone by the time the executor runs.
  Data pcm = zeroingPCM(samples);
  // E.g. 160,000 samples are 10 s of audio, giving a limit of 30 + 5 = 35 s.
  const double limit = 30 + 0.5 * (static_cast<double>(samples.size()) / kSampleRate);
  return onExecutor<EngineClientResult<TranscriptResult>>(
      [pcm = std::move(pcm), limit](EngineClient& client) {
        return client.transcribeHere(pcm, limit);
      });
}

asio::awaitable<EngineClientResult<Ack>> EngineClient::beginStream(std::string id) {
  return onExecutor<EngineClientResult<Ack>>(
      [id = std::move(id)](EngineClient& client) { return client.beginStreamHere(id); });
}

asio::awaitable<void> EngineClient::appendStream(std::string id, std::int64_t offset,
                                                 std::shared_ptr<const ZeroingSamples> samples) {
  // Unlike the other operations, this does not hop to the executor: it reads the published
  // connection and sends without awaiting any reply.
  return appendOver(shared_from_this(), std::move(id), offset, std::move(samples));
}

asio::awaitable<void> EngineClient::appendOver(std::shared_ptr<EngineClient> self, std::string id,
                                               std::int64_t offset,
                                               std::shared_ptr<const ZeroingSamples> samples) {
  // Empty or null samples, no ready connection, or no proxy each drop the chunk without telling
  // the caller.
  if (!samples || samples->count() == 0) co_return;
  auto connection = self->readyConnection();
  if (!connection) co_return;
  // The proxy's error handler does nothing, so a failed append leaves the connection and state as
  // they are.
  auto proxy = connection->remoteObjectProxy([](const std::string&) {});
  if (!proxy) co_return;
  Data pcm;
  try {
    pcm = zeroingPCM(samples->samples());
  } catch (const std::bad_alloc&) {
    co_return;  // the engine sees the gap and fails the stream when it finishes
  }
  proxy->appendStreamWithId(id, offset, std::move(pcm));
}

asio::awaitable<EngineClientResult<TranscriptResult>> EngineClient::finishStream(
    std::string id, std::int64_t totalSamples, double timeoutSeconds) {
  return onExecutor<EngineClientResult<TranscriptResult>>(
      [id = std::move(id), totalSamples, timeoutSeconds](EngineClient& client) {
        return client.finishStreamHere(id, totalSamples, timeoutSeconds);
      });
}

asio::awaitable<EngineClientResult<std::string>> EngineClient::streamProgress(std::string id) {
  return progressOver(shared_from_this(), std::move(id));
}

asio::awaitable<EngineClientResult<std::string>> EngineClient::progressOver(std::shared_ptr<EngineClient> self,
                                                                            std::string id) {
  auto connection = self->readyConnection();
  // Engine code 7, "not connected", when no connection is ready; no connection attempt is made.
  if (!connection) co_return EngineClientError::engine(7, "not connected");
  // A progress request that fails leaves the connection as it is, so it needs no executor.
  auto send = [&id](QuorvelEngineProtocol& proxy, Once<std::string> once) {
    proxy.streamProgressWithId(id, valueReply(once));
  };
  // Goes through `invoke` directly rather than `call`, so a connection failure here neither drops
  // the connection nor schedules a reconnect.
  co_return co_await invoke<std::string>(*connection, kProgressLimitSeconds, *self->environment_.replyTimers,
                                         std::move(send));
}

asio::awaitable<void> EngineClient::cancelStream(std::string id) {
  return onExecutor<void>([id = std::move(id)](EngineClient& client) -> asio::awaitable<void> {
    client.cancelStreamHere(id);
    co_return;
  });
}

void EngineClient::disconnect() {
  asio::post(environment_.executor, [self = shared_from_this()] { self->disconnectHere(); });
}

asio::awaitable<EngineClientResult<EngineInfo>> EngineClient::warmUpHere() {
  // A ready client with info and a live connection returns the cached info without a message;
  // otherwise the engine is warmed up again.
  if (info_ && state_ == State::ready && connection_) co_return *info_;
  setState(State::warmingUp);
  auto send = [](QuorvelEngineProtocol& proxy, Once<EngineInfo> once) {
    proxy.warmUpWithReply(valueReply(once));
  };
  auto outcome = co_await call<EngineInfo>(kWarmUpLimitSeconds, std::move(send));
  if (outcome.isOk()) {
    // The info is stored before setState(ready), so the state handler receives it.
    info_ = outcome.value();
    setState(State::ready);
    lastError_.reset();
    // `setState` has already published, but before lastError_ changed, so this publish carries the
    // cleared or new error.
    publish();
    log_.info("engine ready: load %.*f ms, warm-up %.*f ms", 0, info_->loadMs(), 0, info_->warmUpMs());
  } else {
    setState(State::failed);
    lastError_ = outcome.error().description();
    publish();
    log_.error("engine warm-up failed: %{public}s", *lastError_);
  }
  co_return outcome;
}

asio::awaitable<EngineClientResult<TranscriptResult>> EngineClient::transcribeHere(Data pcm,
                                                                                  double timeout) {
  auto first = co_await transcribeOnce(pcm, timeout);
  // Only a connection failure is retried, and only once; success and engine errors return as they
  // are.
  if (first.isOk() || !first.error().isConnectionFailure()) co_return first;
  log_.error("transcription failed (%{public}s); reconnecting and retrying once",
             first.error().description());
  // A failing warm-up here would only fail the retry's own warm-up again.
  auto warmUp = co_await warmUpHere();
  if (!warmUp.isOk()) co_return warmUp.error();
  // `transcribeOnce` warms up again, which returns the cached info at once after the successful
  // warm-up above.
  co_return co_await transcribeOnce(pcm, timeout);
}

asio::awaitable<EngineClientResult<TranscriptResult>> EngineClient::transcribeOnce(Data pcm,
                                                                                  double timeout) {
  auto warmUp = co_await warmUpHere();
  if (!warmUp.isOk()) co_return warmUp.error();
  // pcm is captured by copy, so the retry can send the same audio again.
  auto send = [pcm](QuorvelEngineProtocol& proxy, Once<TranscriptResult> once) {
    proxy.transcribeWithPcm(pcm, valueReply(once));
  };
  co_return co_await call<TranscriptResult>(timeout, std::move(send));
}

asio::awaitable<EngineClientResult<Ack>> EngineClient::beginStreamHere(std::string id) {
  auto warmUp = co_await warmUpHere();
  if (!warmUp.isOk()) co_return warmUp.error();
  // id is captured by reference; `invoke` runs the lambda before its first suspension, while this
  // frame is still alive.
  auto send = [&id](QuorvelEngineProtocol& proxy, Once<Ack> once) {
    proxy.beginStreamWithId(
        id, QuorvelEngineProtocol::ErrorReply([once](std::optional<ipc::Error> error) {
          if (error) {
            once->resume(engineError(*error));
          } else {
            // Ack carries nothing; only the absence of an error matters.
            once->resume(Ack{});
          }
        }));
  };
  co_return co_await call<Ack>(kBeginStreamLimitSeconds, std::move(send));
}

asio::awaitable<EngineClientResult<TranscriptResult>> EngineClient::finishStreamHere(
    std::string id, std::int64_t totalSamples, double timeout) {
  // Unlike beginning a stream, no warm-up runs first; `call` creates a connection if none exists
  // and sends on it as is.
  auto send = [&id, totalSamples](QuorvelEngineProtocol& proxy, Once<TranscriptResult> once) {
    proxy.finishStreamWithId(id, totalSamples, valueReply(once));
  };
  co_return co_await call<TranscriptResult>(timeout, std::move(send));
}

void EngineClient::cancelStreamHere(const std::string& id) {
  // Cancelling never connects: with no connection, nothing is sent.
  if (!connection_) return;
  auto proxy = connection_->remoteObjectProxy([](const std::string&) {});
  if (proxy) proxy->cancelStreamWithId(id);
}

void EngineClient::disconnectHere() {
  // Cancels any pending reconnect timer and bumps the serial, so a reconnect already spawned
  // returns at its serial check.
  if (reconnectTask_) std::exchange(reconnectTask_, nullptr)();
  ++reconnectSerial_;
  // Makes late interrupted/invalidated callbacks and failures of in-flight calls no-ops in
  // `connectionLost`.
  ++generation_;
  if (connection_) std::exchange(connection_, nullptr)->invalidate();
  info_.reset();
  setState(State::disconnected);
  publish();
}

template <typename T, typename Send>
asio::awaitable<EngineClientResult<T>> EngineClient::call(double timeout, Send send) {
  auto connection = currentConnection();
  // Read after `currentConnection`, so it is the generation of the connection the message goes out
  // on.
  const std::int64_t generation = generation_;
  auto outcome = co_await invoke<T>(*connection, timeout, *environment_.replyTimers, std::move(send));
  // Only connection failures drop the connection; an engine error leaves it in use.
  if (!outcome.isOk() && outcome.error().isConnectionFailure()) {
    connectionLost(generation, "call failed: " + outcome.error().description());
  }
  co_return outcome;
}

std::shared_ptr<EngineConnection> EngineClient::currentConnection() {
  if (connection_) return connection_;
  // Each new connection gets a fresh generation, captured by its callbacks, so callbacks from a
  // replaced connection are ignored.
  const std::int64_t generation = ++generation_;
  connection_ = environment_.connections->connect(
      serviceName_,
      {.interrupted = lostHandler(weak_from_this(), generation, "interrupted"),
       .invalidated = lostHandler(weak_from_this(), generation, "invalidated")});
  return connection_;
}

std::function<void()> EngineClient::lostHandler(std::weak_ptr<EngineClient> client,
                                               std::int64_t generation, std::string reason) {
  // Nothing is posted once the client is gone: its executor may be gone too.
  return [client = std::move(client), generation, reason = std::move(reason)] {
    if (auto self = client.lock()) {
      asio::post(self->environment_.executor,
                 [self, generation, reason] { self->connectionLost(generation, reason); });
    }
  };
}

void EngineClient::connectionLost(std::int64_t generation, const std::string& reason) {
  // A stale generation or an already-dropped connection returns early, so both callbacks plus a
  // failed call for one connection count as a single reconnect.
  if (generation != generation_ || !connection_) return;
  log_.error("engine connection %{public}s", reason);
  std::exchange(connection_, nullptr)->invalidate();
  info_.reset();
  setState(State::disconnected);
  ++reconnects_;
  publish();
  scheduleReconnect();
}

void EngineClient::scheduleReconnect() {
  // Nothing is scheduled without auto-reconnect or while a reconnect is already pending.
  if (!autoReconnect_ || reconnectTask_) return;
  const std::int64_t exponent = std::min<std::int64_t>(failedReconnects_, 6);
  // Back-off doubles per failed attempt: 1, 2, 4, 8, 16 and 32 s, then 60 s from the sixth failure
  // on.
  const auto delay = std::chrono::seconds(std::min<std::int64_t>(std::int64_t{1} << exponent, 60));
  const std::int64_t serial = ++reconnectSerial_;
  // The timer holds only a weak reference, so a destroyed client is never reconnected; the spawned
  // coroutine then holds a strong one while it runs.
  reconnectTask_ = environment_.reconnectTimers->after(delay, [client = weak_from_this(), serial] {
    if (auto self = client.lock()) {
      auto reconnect = [self, serial]() -> asio::awaitable<void> { co_await self->reconnectNow(serial); };
      asio::co_spawn(self->environment_.executor, std::move(reconnect), asio::detached);
    }
  });
}

asio::awaitable<void> EngineClient::reconnectNow(std::int64_t serial) {
  // A changed serial means a disconnect or a newer schedule superseded this attempt.
  if (serial != reconnectSerial_) co_return;
  reconnectTask_ = nullptr;
  if (state_ == State::ready) co_return;  // another operation reconnected meanwhile
  auto outcome = co_await warmUpHere();
  if (outcome.isOk()) {
    failedReconnects_ = 0;
  } else {
    ++failedReconnects_;
    // Only connection failures are retried; a warm-up the engine rejected leaves the client failed
    // until the next operation.
    if (outcome.error().isConnectionFailure()) scheduleReconnect();
  }
}

void EngineClient::setState(State state) {
  // A repeated state is neither published nor reported to the handler.
  if (state == state_) return;
  state_ = state;
  publish();
  if (stateHandler_) stateHandler_(state_, info_);
}

void EngineClient::publish() {
  std::lock_guard lock(publishedMutex_);
  // The snapshot also keeps the connection, which `readyConnection` hands out only while the state
  // is ready.
  published_ = {state_, info_, lastError_, reconnects_, connection_};
}

}  // namespace quorvel
