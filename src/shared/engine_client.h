#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "platform/base/data.h"
#include "platform/dispatch/delay_scheduler.h"
#include "platform/log/logger.h"
#include "shared/engine_client_error.h"
#include "shared/engine_connection.h"
#include "shared/zeroing_samples.h"

namespace quorvel {

// The app's one client of the engine service. Every operation runs on the client's own serial
// executor, but appends and progress requests: those go out from the caller's thread over the
// ready connection, as a hop to the executor would be most of what they cost. An operation
// that waits for the engine releases the executor while it waits, so others run meanwhile. Each operation that waits for a reply has its own time limit and ends
// exactly once. After a transport failure the connection is dropped and, with `autoReconnect`,
// re-made in the background with growing delays; a one-shot transcription is retried once.
//
// The operations are awaitables that may be awaited from any executor; they resume there.
class EngineClient : public std::enable_shared_from_this<EngineClient> {
 public:
  enum class State { disconnected, warmingUp, ready, failed };

  // Called on the client's executor with every new state and the `info` of that moment.
  using StateHandler = std::function<void(State, const std::optional<EngineInfo>&)>;

  // The executor and the schedulers must outlive the client.
  struct Environment {
    asio::any_io_executor executor;  // serial; all of the client's fields live on it
    std::shared_ptr<EngineConnectionFactory> connections;
    std::shared_ptr<DelayScheduler> replyTimers;      // the monotonic clock
    std::shared_ptr<DelayScheduler> reconnectTimers;  // a clock that counts through sleep
  };

  static std::shared_ptr<EngineClient> create(std::string serviceName, bool autoReconnect,
                                              Environment environment);
  // The app's client: on the serial queue "local.brenik.quorvel.engine-client", which lives as
  // long as the process, over ipc connections and the system's clocks. Does not connect yet.
  static std::shared_ptr<EngineClient> create(std::string serviceName, bool autoReconnect);

  EngineClient(const EngineClient&) = delete;
  EngineClient& operator=(const EngineClient&) = delete;

  // Readable from any thread; each is a snapshot.
  State state() const;
  std::optional<EngineInfo> info() const;
  std::optional<std::string> lastError() const;
  std::int64_t reconnects() const;

  // The serial executor the client works on. A caller that only waits for the client may
  // await its operations there too, rather than on a thread of its own.
  const asio::any_io_executor& executor() const { return environment_.executor; }

  // Replaces the handler (none removes it) without calling it. Does not wait.
  void setStateHandler(StateHandler handler);

  asio::awaitable<EngineClientResult<EngineInfo>> warmUp();
  // Copies `samples` before it returns; the caller's storage is not kept.
  asio::awaitable<EngineClientResult<TranscriptResult>> transcribe(std::span<const float> samples);
  asio::awaitable<EngineClientResult<Ack>> beginStream(std::string id);
  // Completes once the block is handed to the transport (or dropped: empty, no connection, not
  // ready). Operations awaited one after another reach the engine in that order.
  asio::awaitable<void> appendStream(std::string id, std::int64_t offset,
                                     std::shared_ptr<const ZeroingSamples> samples);
  asio::awaitable<EngineClientResult<TranscriptResult>> finishStream(std::string id,
                                                                     std::int64_t totalSamples,
                                                                     double timeoutSeconds);
  asio::awaitable<EngineClientResult<std::string>> streamProgress(std::string id);
  // Completes once the cancel is handed to the transport (or there is no connection).
  asio::awaitable<void> cancelStream(std::string id);
  // Drops the connection and any pending reconnect. Does not wait.
  void disconnect();

  static std::string_view rawValue(State state);
  static std::optional<State> stateFromRawValue(std::string_view raw);

 private:
  EngineClient(std::string serviceName, bool autoReconnect, Environment environment);

  template <typename T, typename Body>
  asio::awaitable<T> onExecutor(Body body);

  // On the caller's executor; `self` keeps the client until they end.
  static asio::awaitable<void> appendOver(std::shared_ptr<EngineClient> self, std::string id,
                                          std::int64_t offset,
                                          std::shared_ptr<const ZeroingSamples> samples);
  static asio::awaitable<EngineClientResult<std::string>> progressOver(
      std::shared_ptr<EngineClient> self, std::string id);
  // The connection while the client is ready, for the operations that skip the executor.
  std::shared_ptr<EngineConnection> readyConnection() const;

  // Everything below runs on the executor.
  asio::awaitable<EngineClientResult<EngineInfo>> warmUpHere();
  asio::awaitable<EngineClientResult<TranscriptResult>> transcribeHere(Data pcm, double timeout);
  asio::awaitable<EngineClientResult<TranscriptResult>> transcribeOnce(Data pcm, double timeout);
  asio::awaitable<EngineClientResult<Ack>> beginStreamHere(std::string id);
  asio::awaitable<EngineClientResult<TranscriptResult>> finishStreamHere(std::string id,
                                                                         std::int64_t totalSamples,
                                                                         double timeout);
  void cancelStreamHere(const std::string& id);
  void disconnectHere();

  // One message that waits for a reply, on the current connection, which a transport failure
  // drops.
  template <typename T, typename Send>
  asio::awaitable<EngineClientResult<T>> call(double timeout, Send send);
  std::shared_ptr<EngineConnection> currentConnection();
  // A connection handler that reports the loss of connection `generation` on the executor.
  static std::function<void()> lostHandler(std::weak_ptr<EngineClient> client,
                                           std::int64_t generation, std::string reason);
  void connectionLost(std::int64_t generation, const std::string& reason);
  void scheduleReconnect();
  asio::awaitable<void> reconnectNow(std::int64_t serial);
  void setState(State state);
  void publish();

  // Set at construction, then only read.
  const std::string serviceName_;
  const bool autoReconnect_;
  const Environment environment_;
  const Logger log_;

  // Executor only.
  State state_ = State::disconnected;
  std::optional<EngineInfo> info_;
  std::optional<std::string> lastError_;
  std::int64_t reconnects_ = 0;
  std::shared_ptr<EngineConnection> connection_;
  std::int64_t generation_ = 0;
  DelayScheduler::Cancel reconnectTask_;  // the pending reconnect, if any
  std::int64_t reconnectSerial_ = 0;
  std::int64_t failedReconnects_ = 0;
  StateHandler stateHandler_;

  // Copies of state, info, lastError, reconnects and the connection for other threads.
  struct Published {
    State state = State::disconnected;
    std::optional<EngineInfo> info;
    std::optional<std::string> lastError;
    std::int64_t reconnects = 0;
    std::shared_ptr<EngineConnection> connection;
  };
  mutable std::mutex publishedMutex_;
  Published published_;
};

}  // namespace quorvel
