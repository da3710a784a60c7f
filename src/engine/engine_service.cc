/*
 * Serves engine requests by posting each one to a single serial work queue, so the models and
 * stream sessions are touched by one task at a time. Models load on the first request that needs
 * them and are kept only once both load and warm-up succeed; a failure keeps nothing, so a later
 * request tries again. One-shot audio is copied into a wiping buffer and transcribed whole. A
 * stream lives in a table looked up by owner and id, is fed in pieces, and leaves the table
 * through finish, cancel or its connection closing. Failures, including thrown exceptions, become
 * error replies with a code and text. Memory trims are posted behind the requests that freed the
 * memory.
 */
#include "engine/engine_service.h"

#include <future>
#include <system_error>
#include <utility>

#include <asio/post.hpp>
#include <fmt/format.h>

#include "core/streaming_session.h"
#include "core/transcriber.h"
#include "engine/log_categories.h"
#include "engine/process_memory.h"
#include "platform/base/exception_text.h"
#include "shared/audio_cap.h"
#include "shared/engine_error_code.h"
#include "shared/pcm_samples.h"
#include "shared/transcript_result.h"
#include "shared/zeroing_samples.h"

namespace quorvel {
namespace {

constexpr const char* kQueueLabel = "local.brenik.quorvel.engine.work";
constexpr const char* kModelsMissing =
    "The speech model is missing from the engine bundle. Reinstall Quorvel (make install).";
constexpr const char* kManifestMismatch =
    "The speech model files do not match their checksums. Reinstall Quorvel (make install).";
constexpr const char* kLoadFailed = "The speech model could not be loaded: ";
constexpr const char* kTranscriptionFailed = "Transcription failed: ";
constexpr const char* kInvalidAudio = "Audio must be Float32 PCM.";
constexpr const char* kUnknownStream = "No such dictation stream.";

// Clock readings are nanoseconds, so readings 2500000 apart give 2.5 ms.
double millisecondsBetween(std::uint64_t start, std::uint64_t end) {
  return static_cast<double>(end - start) / 1e6;
}

// The chunk count sent back is the number of ranges in `chunks`.
TranscriptResult resultOf(const Transcription& t) {
  return TranscriptResult(t.text, t.audioSeconds, t.vadMs, t.featuresMs, t.encoderMs, t.decodeMs, t.totalMs,
                          static_cast<std::int64_t>(t.chunks.size()));
}


}  // namespace

EngineService::EngineService(Options options)
    : options_(std::move(options)),
      log_(kLogEngine),
      queue_(std::make_unique<SerialQueue>(kQueueLabel)) {}

EngineService::~EngineService() {
  // The sessions belong to the work queue and are released there, before it stops.
  std::promise<void> released;
  asio::post(queue_->executor(), [this, &released] {
    streams_.clear();
    released.set_value();
  });
  // Waiting here keeps `released`, captured by reference, alive until the posted task has run.
  released.get_future().wait();
  earlyDecodes_->wait();
}

std::variant<const EngineService::Loaded*, ipc::Error> EngineService::loadIfNeeded() {
  // Once loaded, the same Loaded is returned and loading never runs again.
  if (loaded_) return &*loaded_;
  std::error_code ignored;
  // Without a models directory or its manifest file, loading is not attempted at all.
  if (!options_.modelsDirectory || !std::filesystem::exists(*options_.modelsDirectory / "MANIFEST.json", ignored)) {
    return error(EngineErrorCode::modelsMissing, kModelsMissing);
  }
  try {
    return load();
  } catch (...) {
    // Out of memory while loading: nothing is kept, the next request tries again.
    return error(EngineErrorCode::loadFailed, kLoadFailed + currentExceptionText());
  }
}

std::variant<const EngineService::Loaded*, ipc::Error> EngineService::load() {
  auto loaded = Transcriber::load(options_.modelsDirectory->string(), options_.settings, /*verifyManifest=*/true);
  if (!loaded.isOk()) {
    // A checksum mismatch gets its own error code; every other load failure is reported as
    // loadFailed.
    if (loaded.error().kind() == EngineError::Kind::manifestMismatch) {
      return error(EngineErrorCode::manifestMismatch, kManifestMismatch);
    }
    return error(EngineErrorCode::loadFailed, kLoadFailed + loaded.error().description());
  }
  std::shared_ptr<const Transcriber> transcriber = std::move(loaded).value();
  // Warm-up is timed with the injected clock. If it fails, the transcriber is dropped and the next
  // request loads again.
  const std::uint64_t start = options_.clock->nowNanoseconds();
  if (const auto warm = transcriber->warmUp(); !warm.isOk()) {
    return error(EngineErrorCode::loadFailed, kLoadFailed + warm.error().description());
  }
  const double warmUpMs = millisecondsBetween(start, options_.clock->nowNanoseconds());
  const auto& loadInfo = transcriber->loadInfo();
  EngineInfo info(transcriber->config().displayName, loadInfo.loadMs, warmUpMs, loadInfo.manifestVerified,
                  std::string(executionProviderName(loadInfo.settings.provider)), loadInfo.settings.intraOpThreads,
                  transcriber->manifest().provenance.gigaam.commit, transcriber->manifest().provenance.sileroVad.tag,
                  ProcessMemory::footprint());
  log_.info("models loaded in %.*f ms, warm-up %.*f ms", 0, info.loadMs(), 0, info.warmUpMs());
  // loaded_ is set only after warm-up succeeded, so a transcriber that failed warm-up is never
  // served.
  loaded_.emplace(Loaded{std::move(transcriber), std::move(info)});
  return &*loaded_;
}

void EngineService::warmUpWithReply(InfoReply reply) {
  asio::post(queue_->executor(), [this, reply = std::move(reply)]() mutable {
    auto loaded = loadIfNeeded();
    if (auto* failure = std::get_if<ipc::Error>(&loaded)) {
      log_.error("warm-up failed: %{public}s", failure->localizedDescription());
      reply(std::nullopt, std::move(*failure));
      return;
    }
    reply(std::get<const Loaded*>(loaded)->info, std::nullopt);
  });
}

void EngineService::transcribeWithPcm(Data pcm, TranscriptReply reply) {
  asio::post(queue_->executor(), [this, pcm = std::move(pcm), reply = std::move(reply)]() mutable {
    // A byte count that is not a multiple of sizeof(float) cannot hold whole samples, so it is
    // refused before any copy.
    if (pcm.size() % sizeof(float) != 0) {
      reply(std::nullopt, error(EngineErrorCode::invalidAudio, kInvalidAudio));
      return;
    }
    // The limit is in samples, but the message states whole seconds by integer division: 960000
    // samples at a wire rate of 16000 read "60 s".
    if (static_cast<std::int64_t>(pcm.size() / sizeof(float)) > options_.maxAudioSamples) {
      reply(std::nullopt, error(EngineErrorCode::invalidAudio,
                                fmt::format("Audio must not be longer than {} s.",
                                            options_.maxAudioSamples / kWireSampleRate)));
      return;
    }
    std::string problem;
    try {
      // The engine's own copy of the samples, wiped when released.
      const ZeroingSamples samples(pcmSamples(pcm));
      // The incoming buffer is dropped at once, so only the wiping copy holds the audio during
      // recognition.
      pcm = Data();
      auto loaded = loadIfNeeded();
      if (auto* failure = std::get_if<ipc::Error>(&loaded)) {
        reply(std::nullopt, std::move(*failure));
        return;
      }
      const auto transcription = std::get<const Loaded*>(loaded)->transcriber->transcribe(
          samples.samples(), Transcriber::defaultJoinContextSeconds);
      if (transcription.isOk()) {
        log_.info("transcribed %.*f s in %.*f ms: %{private}s", 2, transcription->audioSeconds, 0,
                  transcription->totalMs, transcription->text);
        reply(resultOf(*transcription), std::nullopt);
        return;
      }
      problem = transcription.error().description();
    } catch (...) {
      // Too long for the memory left: this recording fails, the engine serves on.
      problem = currentExceptionText();
      // Clears the incoming audio for a throw that came before it was released above.
      pcm = Data();
    }
    log_.error("transcription failed: %{public}s", problem);
    reply(std::nullopt, error(EngineErrorCode::transcriptionFailed, kTranscriptionFailed + problem));
  });
  // Posted after the task, so freed memory is returned only once this transcription has run on the
  // serial queue.
  returnFreedMemoryAfterwards();
}

void EngineService::beginStreamWithId(std::string id, ErrorReply reply) {
  // The owner is captured before the task is posted and ties the new stream to this connection.
  const StreamTable::Owner owner = ipc::Connection::current();
  asio::post(queue_->executor(), [this, id = std::move(id), owner, reply = std::move(reply)]() mutable {
    auto loaded = loadIfNeeded();
    if (auto* failure = std::get_if<ipc::Error>(&loaded)) {
      reply(std::move(*failure));
      return;
    }
    const std::uint64_t now = options_.clock->nowNanoseconds();
    streams_.makeRoom(now);
    StreamingSession::Options sessionOptions;
    sessionOptions.maxSamples = options_.maxAudioSamples;
    // The runtime keeps a decode's freed memory in the chunk thread's arena until trimmed.
    sessionOptions.onEarlyDecodeDone = [trim = options_.trimHeap](const PieceJob&) { trim(); };
    sessionOptions.earlyDecodes = earlyDecodes_;
    const std::shared_ptr<const Transcriber>& transcriber = std::get<const Loaded*>(loaded)->transcriber;
    // With a custom decoder factory, each session builds its decoders through it from the shared
    // transcriber; otherwise makeDecoder is left unset.
    if (options_.streamDecoder) sessionOptions.makeDecoder = [make = options_.streamDecoder, transcriber] { return make(transcriber); };
    std::string problem;
    try {
      auto session = StreamingSession::create(transcriber, Transcriber::defaultJoinContextSeconds, queue_->executor(),
                                              std::move(sessionOptions));
      if (session.isOk()) {
        // The stream is stored with its start time and owner, and later calls find it only by that
        // same owner and id.
        streams_.insert(std::move(id), StreamTable::Entry{std::move(session).value(), now, owner});
        reply(std::nullopt);
        return;
      }
      problem = session.error().description();
    } catch (...) {
      // No memory or thread for the session.
      problem = currentExceptionText();
    }
    // A session that could not be created is reported as a load failure.
    reply(error(EngineErrorCode::loadFailed, kLoadFailed + problem));
  });
}

void EngineService::appendStreamWithId(std::string id, std::int64_t offset, Data pcm) {
  const StreamTable::Owner owner = ipc::Connection::current();
  asio::post(queue_->executor(), [this, owner, id = std::move(id), offset, pcm = std::move(pcm)]() mutable {
    StreamingSession* session = streams_.find(owner, id);
    // append has no reply, so an unknown stream or a partial sample is dropped silently.
    if (session == nullptr || pcm.size() % sizeof(float) != 0) return;
    std::optional<StreamError> failure;
    try {
      // The engine's own copy of the samples, wiped when released.
      const ZeroingSamples samples(pcmSamples(pcm));
      pcm = Data();
      failure = session->append(samples.samples(), offset);
    } catch (...) {
      // No memory for the copy: the stream cannot go on.
      pcm = Data();
      // A copy that could not be made is recorded on the session through fail, and only logged
      // here.
      failure = session->fail(currentExceptionText());
    }
    if (failure) log_.error("stream append failed: %{public}s", failure->description());
  });
}

void EngineService::finishStreamWithId(std::string id, std::int64_t totalSamples, TranscriptReply reply) {
  const StreamTable::Owner owner = ipc::Connection::current();
  asio::post(queue_->executor(), [this, owner, id = std::move(id), totalSamples, reply = std::move(reply)]() mutable {
    // take removes the stream from the table, so one finish ends it whatever the outcome, and a
    // second finish gets unknownStream.
    const std::unique_ptr<StreamingSession> session = streams_.take(owner, id);
    if (!session) {
      reply(std::nullopt, error(EngineErrorCode::unknownStream, kUnknownStream));
      return;
    }
    // The optional lets the result be built inside the try and read after it.
    std::optional<StreamResult<Transcription>> finished;
    try {
      finished.emplace(session->finish(totalSamples));
    } catch (...) {
      // The final recognition ran out of memory.
      reply(std::nullopt, error(EngineErrorCode::transcriptionFailed, kTranscriptionFailed + currentExceptionText()));
      return;
    }
    StreamResult<Transcription>& transcription = *finished;
    // A stream broken during appends is reported as streamBroken before any ordinary transcription
    // failure is checked.
    if (const StreamError* broken = transcription.streamError()) {
      reply(std::nullopt, error(EngineErrorCode::streamBroken, broken->description()));
      return;
    }
    if (!transcription.isOk()) {
      reply(std::nullopt, error(EngineErrorCode::transcriptionFailed, kTranscriptionFailed + transcription.description()));
      return;
    }
    log_.info("stream: %.*f s, %ld chunk(s), %ld early, finish %.*f ms: %{private}s", 2, transcription->audioSeconds,
              static_cast<std::int64_t>(transcription->chunks.size()), session->earlyChunkCount(), 0,
              transcription->totalMs, transcription->text);
    reply(resultOf(*transcription), std::nullopt);
  });
  // The trim is posted behind the finish, so it runs after the taken session has been destroyed.
  trimHeapAfterwards();
}

void EngineService::cancelStreamWithId(std::string id) {
  const StreamTable::Owner owner = ipc::Connection::current();
  asio::post(queue_->executor(), [this, owner, id = std::move(id)] {
    // The stream is removed and cancelled with no reply; an unknown id does nothing.
    if (const std::unique_ptr<StreamingSession> session = streams_.take(owner, id)) session->cancel();
  });
  trimHeapAfterwards();
}

void EngineService::streamProgressWithId(std::string id, TextReply reply) {
  const StreamTable::Owner owner = ipc::Connection::current();
  asio::post(queue_->executor(), [this, owner, id = std::move(id), reply = std::move(reply)]() mutable {
    StreamingSession* session = streams_.find(owner, id);
    if (session == nullptr) {
      reply(std::nullopt, error(EngineErrorCode::unknownStream, kUnknownStream));
      return;
    }
    std::string text;
    try {
      // A failed join still answers with empty text, so polling a live stream never gets an error
      // for it.
      text = session->committedText();
    } catch (...) {
      // No memory to join the text: nothing committed to show this time.
    }
    reply(std::move(text), std::nullopt);
  });
}

void EngineService::connectionClosed(ipc::Connection::Id connection) {
  // The closed connection's streams are dropped on the queue, after any of its requests that were
  // already posted.
  asio::post(queue_->executor(), [this, connection] { streams_.closeOwnedBy(connection); });
  trimHeapAfterwards();
}

void EngineService::returnFreedMemoryAfterwards() {
  // Posted behind earlier work, so the memory it freed has already been released.
  asio::post(queue_->executor(), [] { ProcessMemory::returnFreedMemory(); });
}

void EngineService::trimHeapAfterwards() {
  // The trim function is copied into the task, so the trim runs on the queue after earlier tasks.
  asio::post(queue_->executor(), [trim = options_.trimHeap] { trim(); });
}

}  // namespace quorvel
