#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/data.h"
#include "platform/ipc/error.h"
#include "platform/ipc/reply.h"
#include "shared/engine_info.h"
#include "shared/transcript_result.h"

namespace quorvel {

// The engine's operations, in their wire order. The service implements it; a client calls it
// through EngineXPC::remoteProxy. Every reply is called exactly once; in a reply with a value and
// an error exactly one of the two is present. Offsets and totals count samples; payloads are
// native 32-bit float samples at 16 kHz.
//
// Threads: on the service, each operation is called on the listener's thread, one call of a
// connection at a time in arrival order (Connection::current() names it), and its reply may be
// called from any thread later. On a client proxy, the operation may be called from any thread;
// its reply (or the proxy's error handler, never both) runs on the client's IPC thread.
class QuorvelEngineProtocol {
 public:
  using InfoReply = ipc::Reply<std::optional<EngineInfo>, std::optional<ipc::Error>>;
  using TranscriptReply = ipc::Reply<std::optional<TranscriptResult>, std::optional<ipc::Error>>;
  using ErrorReply = ipc::Reply<std::optional<ipc::Error>>;  // none: the stream is open
  using TextReply = ipc::Reply<std::optional<std::string>, std::optional<ipc::Error>>;

  virtual ~QuorvelEngineProtocol() = default;

  virtual void warmUpWithReply(InfoReply reply) = 0;
  virtual void transcribeWithPcm(Data pcm, TranscriptReply reply) = 0;
  virtual void beginStreamWithId(std::string id, ErrorReply reply) = 0;
  // One-way: failures are only logged by the engine.
  virtual void appendStreamWithId(std::string id, std::int64_t offset, Data pcm) = 0;
  virtual void finishStreamWithId(std::string id, std::int64_t totalSamples, TranscriptReply reply) = 0;
  // One-way.
  virtual void cancelStreamWithId(std::string id) = 0;
  // The text the stream has committed so far.
  virtual void streamProgressWithId(std::string id, TextReply reply) = 0;
};

}  // namespace quorvel
