/*
 * Sends each protocol call as one message over the client connection, with the selector's index as
 * the message index and the arguments in the order the dispatcher reads them back. Calls that
 * expect a reply pass a handler built from that reply together with the shared error handler.
 */
#include "shared/engine_proxy.h"

#include "shared/engine_selector.h"

namespace quorvel {

using ipc::Value;

void EngineProxy::warmUpWithReply(InfoReply reply) {
  // warmUp carries no arguments.
  connection_->send(index(EngineSelector::warmUp), {}, ipc::makeReplyHandler(std::move(reply)), errorHandler_);
}

void EngineProxy::transcribeWithPcm(Data pcm, TranscriptReply reply) {
  connection_->send(index(EngineSelector::transcribe), {Value::ofData(std::move(pcm))},
                    ipc::makeReplyHandler(std::move(reply)), errorHandler_);
}

void EngineProxy::beginStreamWithId(std::string id, ErrorReply reply) {
  connection_->send(index(EngineSelector::beginStream), {Value::ofString(std::move(id))},
                    ipc::makeReplyHandler(std::move(reply)), errorHandler_);
}

void EngineProxy::appendStreamWithId(std::string id, std::int64_t offset, Data pcm) {
  // One-way: sent with neither a reply handler nor the error handler, so nothing comes back for
  // it.
  connection_->send(index(EngineSelector::appendStream),
                    {Value::ofString(std::move(id)), Value::ofInt64(offset), Value::ofData(std::move(pcm))});
}

void EngineProxy::finishStreamWithId(std::string id, std::int64_t totalSamples, TranscriptReply reply) {
  connection_->send(index(EngineSelector::finishStream), {Value::ofString(std::move(id)), Value::ofInt64(totalSamples)},
                    ipc::makeReplyHandler(std::move(reply)), errorHandler_);
}

void EngineProxy::cancelStreamWithId(std::string id) {
  // Also one-way, like appendStream.
  connection_->send(index(EngineSelector::cancelStream), {Value::ofString(std::move(id))});
}

void EngineProxy::streamProgressWithId(std::string id, TextReply reply) {
  connection_->send(index(EngineSelector::streamProgress), {Value::ofString(std::move(id))},
                    ipc::makeReplyHandler(std::move(reply)), errorHandler_);
}

}  // namespace quorvel
