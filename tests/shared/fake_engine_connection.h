#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "shared/engine_connection.h"

namespace quorvel::testing {

// One message the client sent, with what it carried and, for messages that wait, its reply.
struct SentMessage {
  std::string selector;  // "warmUp", "transcribe", "beginStream", "appendStream", ...
  std::string id;
  std::int64_t offset = 0;
  std::int64_t totalSamples = 0;
  Data pcm;
  std::uint64_t connection = 0;  // the fake connection it went through (1, 2, ...)

  // Copyable forms of the replies; each answers once, later calls are ignored.
  std::function<void(std::optional<EngineInfo>, std::optional<ipc::Error>)> warmUpReply;
  std::function<void(std::optional<TranscriptResult>, std::optional<ipc::Error>)> transcriptReply;
  std::function<void(std::optional<ipc::Error>)> beginReply;
  std::function<void(std::optional<std::string>, std::optional<ipc::Error>)> progressReply;
  EngineConnection::ErrorHandler onError;

  bool waitsForReply() const {
    return warmUpReply || transcriptReply || beginReply || progressReply;
  }
};

// The engine's side of every fake connection: records all messages in order, and answers them
// only when a test says so (or, with `answerWarmUps`, warm-ups at once).
class FakeEngineWire {
 public:
  std::vector<SentMessage> messages;
  std::optional<EngineInfo> answerWarmUps;

  std::vector<std::string> selectors() const {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.selector);
    return out;
  }
  SentMessage& last(const std::string& selector) {
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
      if (it->selector == selector) return *it;
    }
    throw std::logic_error("no message " + selector);
  }
};

class FakeEngineConnection;

// The proxy handed to the client: forwards each message to the wire, tagged with its connection
// and its error handler.
class FakeEngineProxy : public QuorvelEngineProtocol {
 public:
  FakeEngineProxy(std::shared_ptr<FakeEngineConnection> connection,
                  EngineConnection::ErrorHandler onError)
      : connection_(std::move(connection)), onError_(std::move(onError)) {}

  void warmUpWithReply(InfoReply reply) override;
  void transcribeWithPcm(Data pcm, TranscriptReply reply) override;
  void beginStreamWithId(std::string id, ErrorReply reply) override;
  void appendStreamWithId(std::string id, std::int64_t offset, Data pcm) override;
  void finishStreamWithId(std::string id, std::int64_t totalSamples, TranscriptReply reply) override;
  void cancelStreamWithId(std::string id) override;
  void streamProgressWithId(std::string id, TextReply reply) override;

 private:
  void send(SentMessage message);

  std::shared_ptr<FakeEngineConnection> connection_;
  EngineConnection::ErrorHandler onError_;
};

// A connection to the fake engine. Unreachable, every message that waits fails at once through
// its error handler and the connection reports its invalidation, as a transport does when the
// service cannot be started.
class FakeEngineConnection : public EngineConnection,
                             public std::enable_shared_from_this<FakeEngineConnection> {
 public:
  FakeEngineConnection(std::uint64_t number, std::string serviceName, bool reachable,
                       std::shared_ptr<FakeEngineWire> wire, EngineConnectionFactory::Handlers handlers)
      : number_(number),
        serviceName_(std::move(serviceName)),
        reachable_(reachable),
        wire_(std::move(wire)),
        handlers_(std::move(handlers)) {}

  std::shared_ptr<QuorvelEngineProtocol> remoteObjectProxy(ErrorHandler onError) override {
    if (withoutProxy) return nullptr;
    return std::make_shared<FakeEngineProxy>(shared_from_this(), std::move(onError));
  }

  void invalidate() override {
    ++invalidations;
    end("invalidated");
  }

  // The engine went away: pending replies fail, the interruption handler runs.
  void interrupt() { end("interrupted"); }

  // The handlers the client installed, for tests that fire them from threads of their own.
  const EngineConnectionFactory::Handlers& handlers() const { return handlers_; }
  std::string text(const std::string& how) const {
    return "The connection to service named " + serviceName_ + " was " + how + ".";
  }

  std::uint64_t number() const { return number_; }
  bool ended() const { return ended_; }

  bool withoutProxy = false;
  int invalidations = 0;

 private:
  friend class FakeEngineProxy;

  void accept(SentMessage message) {
    message.connection = number_;
    auto& wire = *wire_;
    wire.messages.push_back(std::move(message));
    SentMessage& sent = wire.messages.back();
    if (ended_ || !reachable_) {
      if (sent.waitsForReply()) std::exchange(sent.onError, nullptr)(text(ended_ ? endedAs_ : "invalidated"));
      if (!reachable_) end("invalidated");
      return;
    }
    if (sent.warmUpReply && wire.answerWarmUps) sent.warmUpReply(*wire.answerWarmUps, std::nullopt);
  }

  void end(const std::string& how) {
    if (ended_) return;
    ended_ = true;
    endedAs_ = how;
    for (auto& m : wire_->messages) {
      if (m.connection == number_ && m.waitsForReply() && m.onError) {
        std::exchange(m.onError, nullptr)(text(how));
      }
    }
    auto& handler = how == "interrupted" ? handlers_.interrupted : handlers_.invalidated;
    if (handler) std::exchange(handler, nullptr)();
  }

  const std::uint64_t number_;
  const std::string serviceName_;
  const bool reachable_;
  std::shared_ptr<FakeEngineWire> wire_;
  EngineConnectionFactory::Handlers handlers_;
  bool ended_ = false;
  std::string endedAs_;
};

inline void FakeEngineProxy::send(SentMessage message) {
  message.onError = onError_;
  connection_->accept(std::move(message));
}
// A copyable function that calls a move-only reply.
template <typename... Ts>
std::function<void(Ts...)> shareReply(ipc::Reply<Ts...> reply) {
  auto shared = std::make_shared<ipc::Reply<Ts...>>(std::move(reply));
  return [shared](Ts... args) { (*shared)(std::move(args)...); };
}

inline SentMessage message(std::string selector, std::string id = {}) {
  SentMessage m;
  m.selector = std::move(selector);
  m.id = std::move(id);
  return m;
}

inline void FakeEngineProxy::warmUpWithReply(InfoReply reply) {
  auto m = message("warmUp");
  m.warmUpReply = shareReply(std::move(reply));
  send(std::move(m));
}
inline void FakeEngineProxy::transcribeWithPcm(Data pcm, TranscriptReply reply) {
  auto m = message("transcribe");
  m.pcm = std::move(pcm);
  m.transcriptReply = shareReply(std::move(reply));
  send(std::move(m));
}
inline void FakeEngineProxy::beginStreamWithId(std::string id, ErrorReply reply) {
  auto m = message("beginStream", std::move(id));
  m.beginReply = shareReply(std::move(reply));
  send(std::move(m));
}
inline void FakeEngineProxy::appendStreamWithId(std::string id, std::int64_t offset, Data pcm) {
  auto m = message("appendStream", std::move(id));
  m.offset = offset;
  m.pcm = std::move(pcm);
  send(std::move(m));
}
inline void FakeEngineProxy::finishStreamWithId(std::string id, std::int64_t totalSamples,
                                                TranscriptReply reply) {
  auto m = message("finishStream", std::move(id));
  m.totalSamples = totalSamples;
  m.transcriptReply = shareReply(std::move(reply));
  send(std::move(m));
}
inline void FakeEngineProxy::cancelStreamWithId(std::string id) { send(message("cancelStream", std::move(id))); }
inline void FakeEngineProxy::streamProgressWithId(std::string id, TextReply reply) {
  auto m = message("streamProgress", std::move(id));
  m.progressReply = shareReply(std::move(reply));
  send(std::move(m));
}

// Makes fake connections, all onto one wire; `reachable` decides for the next ones.
class FakeEngineConnectionFactory : public EngineConnectionFactory {
 public:
  std::shared_ptr<EngineConnection> connect(const std::string& serviceName,
                                            Handlers handlers) override {
    auto connection = std::make_shared<FakeEngineConnection>(
        connections.size() + 1, serviceName, reachable, wire, std::move(handlers));
    connections.push_back(connection);
    if (onConnect) onConnect();
    return connection;
  }

  FakeEngineConnection& latest() { return *connections.back(); }

  bool reachable = true;
  std::shared_ptr<FakeEngineWire> wire = std::make_shared<FakeEngineWire>();
  std::vector<std::shared_ptr<FakeEngineConnection>> connections;
  std::function<void()> onConnect;
};

}  // namespace quorvel::testing
