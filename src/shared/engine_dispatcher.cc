#include "shared/engine_dispatcher.h"

#include "shared/engine_selector.h"

namespace quorvel {

namespace {

std::string text(const ipc::IncomingCall& call, std::size_t i) { return *call.arguments[i].asString(); }
std::int64_t integer(const ipc::IncomingCall& call, std::size_t i) { return *call.arguments[i].asInt64(); }
Data data(const ipc::IncomingCall& call, std::size_t i) { return *call.arguments[i].asData(); }

template <typename... Ts>
ipc::Reply<Ts...> replyOf(ipc::IncomingCall& call, const ipc::Reply<Ts...>*) {
  return ipc::makeReply<Ts...>(std::move(*call.reply));
}

template <typename Reply>
Reply typedReply(ipc::IncomingCall& call) {
  return replyOf(call, static_cast<const Reply*>(nullptr));
}

}  // namespace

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

}  // namespace quorvel
