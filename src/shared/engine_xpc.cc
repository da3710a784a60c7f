/*
 * Describes the engine protocol to the ipc layer and adapts it on each side. makeInterface lists
 * every selector with its argument kinds and the classes its reply may carry. remoteProxy wraps a
 * client connection in an EngineProxy, and exportedObject wraps a server-side service in an
 * EngineDispatcher. The selector strings and class lists must be the same on both ends, which is
 * why each program builds its interface from this one function.
 */
#include "shared/engine_xpc.h"

#include "platform/ipc/value.h"
#include "shared/audio_cap.h"
#include "shared/engine_dispatcher.h"
#include "shared/engine_info.h"
#include "shared/engine_proxy.h"
#include "shared/quorvel_identifiers.h"
#include "shared/transcript_result.h"

namespace quorvel {

// The engine's bundle identifier, under which the app finds and starts it.
const std::string& EngineXPC::serviceName() { return QuorvelIdentifiers::engineBundleID(); }

ipc::Interface EngineXPC::makeInterface() {
  using ipc::ArgumentKind;
  const std::string info(EngineInfo::className);
  const std::string result(TranscriptResult::className);
  const std::string error(ipc::kErrorClass);
  const std::string text(ipc::kStringClass);
  const std::string number(ipc::kNumberClass);

  ipc::Interface interface(protocolName);
  // For each addWithReply call, the first list gives the argument kinds and the second gives the
  // classes the reply may hold. The two addOneWay selectors, append and cancel, get no reply at
  // all. The setClasses calls that follow then set the class list for position 0 of four of the
  // replies.
  interface.addWithReply("warmUpWithReply:", {}, {info, error})
      .addWithReply("transcribeWithPcm:reply:", {ArgumentKind::data}, {result, error})
      .addWithReply("beginStreamWithId:reply:", {ArgumentKind::identifier}, {error})
      .addOneWay("appendStreamWithId:offset:pcm:", {ArgumentKind::identifier, ArgumentKind::int64, ArgumentKind::data})
      .addWithReply("finishStreamWithId:totalSamples:reply:", {ArgumentKind::identifier, ArgumentKind::int64},
                    {result, error})
      .addOneWay("cancelStreamWithId:", {ArgumentKind::identifier})
      .addWithReply("streamProgressWithId:reply:", {ArgumentKind::identifier}, {text, error})
      .setClasses("warmUpWithReply:", 0, {info, error, text, number})
      .setClasses("transcribeWithPcm:reply:", 0, {result, error, text, number})
      .setClasses("finishStreamWithId:totalSamples:reply:", 0, {result, error, text, number})
      .setClasses("streamProgressWithId:reply:", 0, {text})
      // The largest message is then a one-shot at the cap.
      .setMaxDataBytes(static_cast<std::size_t>(kMaxAudioSamples) * sizeof(float));
  return interface;
}

std::shared_ptr<QuorvelEngineProtocol> EngineXPC::remoteProxy(std::shared_ptr<ipc::Connection> connection,
                                                              ipc::ErrorHandler errorHandler) {
  const ipc::Interface* remote = connection->remoteObjectInterface();
  // The proxy is built only after confirming the peer's interface carries this protocol's name.
  // Callers receive nullptr for a missing or foreign interface and must check it before making
  // calls.
  if (remote == nullptr || remote->protocolName() != protocolName) return nullptr;
  return std::make_shared<EngineProxy>(std::move(connection), std::move(errorHandler));
}

std::shared_ptr<ipc::ExportedObject> EngineXPC::exportedObject(std::shared_ptr<QuorvelEngineProtocol> service) {
  return std::make_shared<EngineDispatcher>(std::move(service));
}

}  // namespace quorvel
