/*
 * Serves the engine side of a connection. Each incoming call is routed by its selector to the
 * matching protocol method, with its arguments unpacked by position and its reply sender wrapped
 * in the reply type that method expects. When a call's frame found no memory, lost answers it with
 * the error the engine gives for that request instead, so a waiting client still gets a reply.
 */
#include "shared/engine_dispatcher.h"

#include "shared/engine_error_code.h"
#include "shared/engine_selector.h"

namespace quorvel {

namespace {

// The connection has already checked each call against the engine's interface, so the argument at
// index i is taken to hold this type.
std::string text(const ipc::IncomingCall& call, std::size_t i) { return *call.arguments[i].asString(); }
std::int64_t integer(const ipc::IncomingCall& call, std::size_t i) { return *call.arguments[i].asInt64(); }
Data data(const ipc::IncomingCall& call, std::size_t i) { return *call.arguments[i].asData(); }

// The null pointer only carries the reply type, letting Ts be deduced so makeReply builds exactly
// that reply; the sender is moved out of the optional.
template <typename... Ts>
ipc::Reply<Ts...> replyOf(std::optional<ipc::ReplySender>& sender, const ipc::Reply<Ts...>*) {
  return ipc::makeReply<Ts...>(std::move(*sender));
}

template <typename Reply>
Reply typedReply(ipc::IncomingCall& call) {
  return replyOf(call.reply, static_cast<const Reply*>(nullptr));
}

template <typename Reply>
Reply typedReply(std::optional<ipc::ReplySender>& sender) {
  return replyOf(sender, static_cast<const Reply*>(nullptr));
}

}  // namespace

// appendStream and cancelStream are one-way, so no reply is built for them here or in lost.
void EngineDispatcher::dispatch(ipc::IncomingCall call) {
  using P = QuorvelEngineProtocol;
  switch (static_cast<EngineSelector>(call.selector)) {
    case EngineSelector::warmUp:
      service_->warmUpWithReply(typedReply<P::InfoReply>(call));
      return;
    case EngineSelector::transcribe:
      service_->transcribeWithPcm(data(call, 0), typedReply<P::TranscriptReply>(call));
      return;
    case EngineSelector::beginStream:
      service_->beginStreamWithId(text(call, 0), typedReply<P::ErrorReply>(call));
      return;
    case EngineSelector::appendStream:
      service_->appendStreamWithId(text(call, 0), integer(call, 1), data(call, 2));
      return;
    case EngineSelector::finishStream:
      service_->finishStreamWithId(text(call, 0), integer(call, 1), typedReply<P::TranscriptReply>(call));
      return;
    case EngineSelector::cancelStream:
      service_->cancelStreamWithId(text(call, 0));
      return;
    case EngineSelector::streamProgress:
      service_->streamProgressWithId(text(call, 0), typedReply<P::TextReply>(call));
      return;
  }
}

void EngineDispatcher::lost(std::size_t selector, std::optional<ipc::ReplySender> reply, const Status& why) {
  using P = QuorvelEngineProtocol;
  // The errors are built only for the cases that need them, and each appends the transport's
  // reason to the engine's text.
  const auto loadFailed = [&why] { return error(EngineErrorCode::loadFailed, "The speech model could not be loaded: " + why.message()); };
  const auto transcriptionFailed = [&why] { return error(EngineErrorCode::transcriptionFailed, "Transcription failed: " + why.message()); };
  switch (static_cast<EngineSelector>(selector)) {
    case EngineSelector::warmUp:
      typedReply<P::InfoReply>(reply)(std::nullopt, loadFailed());
      return;
    case EngineSelector::transcribe:
    case EngineSelector::finishStream:
      typedReply<P::TranscriptReply>(reply)(std::nullopt, transcriptionFailed());
      return;
    case EngineSelector::beginStream:
      typedReply<P::ErrorReply>(reply)(loadFailed());
      return;
    case EngineSelector::streamProgress:
      // An empty text with no error, as the engine answers a stream that has no text yet.
      typedReply<P::TextReply>(reply)(std::string(), std::nullopt);
      return;
    case EngineSelector::appendStream:
    case EngineSelector::cancelStream:
      return;
  }
}

}  // namespace quorvel
