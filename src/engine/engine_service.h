#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/engine_result.h"
#include "core/piece_decoder.h"
#include "core/session_settings.h"
#include "engine/process_memory.h"
#include "engine/stream_table.h"
#include "platform/base/data.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch_group.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/ipc/connection.h"
#include "platform/ipc/error.h"
#include "platform/log/logger.h"
#include "shared/engine_info.h"
#include "shared/quorvel_engine_protocol.h"

namespace quorvel {

class Transcriber;

// The engine's one service object, shared by every connection. Loads the models on the first
// request that needs them and keeps them; answers warm-up, one-shot transcription and the five
// stream operations one at a time on its serial work queue.
//
// Threads: the protocol operations may be called on any thread (the listener's); each keeps its
// arguments and posts one block to the work queue, which owns every other field and sends the
// replies.
class EngineService final : public QuorvelEngineProtocol {
 public:
  struct Options {
    // The model folder ("models" in the engine bundle's resources); none when the bundle has no
    // resources folder.
    std::optional<std::filesystem::path> modelsDirectory;
    // Samples one stream or one one-shot may carry.
    std::int64_t maxAudioSamples = 0;
    // Stream ages and timings. Not owned; must outlive the service.
    const Clock* clock = &Clock::uptime();
    SessionSettings settings{.intraOpThreads = 8, .provider = ExecutionProvider::cpu};
    // Gives the heap's free pages back: after a stream ends, and on a stream's chunk thread
    // after each early decode. Called from both threads.
    std::function<void()> trimHeap = &ProcessMemory::trimHeap;
    // Makes the decoders of a stream's early chunks and of its finish; none: the models' own.
    std::function<EngineResult<std::unique_ptr<PieceDecoder>>(std::shared_ptr<const Transcriber>)> streamDecoder{};
  };

  explicit EngineService(Options options);
  // Waits for the blocks already posted, releases the streams on the work queue, then stops it
  // and waits for early decodes still running. Must not run on the work queue.
  ~EngineService() override;

  void warmUpWithReply(InfoReply reply) override;
  void transcribeWithPcm(Data pcm, TranscriptReply reply) override;
  void beginStreamWithId(std::string id, ErrorReply reply) override;
  void appendStreamWithId(std::string id, std::int64_t offset, Data pcm) override;
  void finishStreamWithId(std::string id, std::int64_t totalSamples, TranscriptReply reply) override;
  void cancelStreamWithId(std::string id) override;
  void streamProgressWithId(std::string id, TextReply reply) override;

  // Cancels and drops the streams that `connection` opened; the invalidation handler of every
  // connection calls it.
  void connectionClosed(ipc::Connection::Id connection);

 private:
  struct Loaded {
    std::shared_ptr<const Transcriber> transcriber;
    EngineInfo info;
  };

  // On the queue. The models, loaded on first use; valid while this service lives.
  std::variant<const Loaded*, ipc::Error> loadIfNeeded();
  // Its steps after the manifest check; may throw when memory runs out.
  std::variant<const Loaded*, ipc::Error> load();
  // Posted right after a block that releases audio, so that it runs once that block's
  // sessions and samples are gone.
  void returnFreedMemoryAfterwards();
  // The same after a block that ends a stream, trimming whatever is free.
  void trimHeapAfterwards();

  Options options_;
  Logger log_;
  std::optional<Loaded> loaded_;
  StreamTable streams_;
  // Early decodes of every stream, including those that outlive their stream.
  const std::shared_ptr<DispatchGroup> earlyDecodes_ = std::make_shared<DispatchGroup>();
  // Declared last, so it is stopped before anything its blocks use goes away; that is why the
  // blocks may use `this`.
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace quorvel
