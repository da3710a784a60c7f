/*
 * Opens an engine stream for each capture under a fresh UUID and feeds it new samples on a
 * half-second timer once the open succeeds. Appends are chained so that each one awaits the one
 * before. The open checks that its ID is still current and the capture still runs. At the
 * capture's end the unsent tail and the append chain go to the turn, or the stream is cancelled.
 */
#include "app/dictation/engine_stream.h"

#include <QUuid>
#include <utility>

#include "app/audio/audio_source.h"
#include "app/dictation/engine.h"
#include "app/dictation/log_categories.h"

namespace quorvel {
namespace {

// Appends in order: each waits for the one before and is then handed to the engine.
Task<> appendAfter(std::optional<Task<>> previous, Engine& engine, std::string id, std::int64_t offset,
                   std::shared_ptr<const ZeroingSamples> chunk) {
  if (previous) co_await *previous;
  co_await engine.appendStream(std::move(id), offset, std::move(chunk));
}

}  // namespace

EngineStream::EngineStream(Scheduler& scheduler, Engine& engine, AudioSource& audio)
    : scheduler_(scheduler), engine_(engine), audio_(audio), log_(kLogDictation) {}

void EngineStream::startStream() {
  // The ID is stored before the open is awaited, so openStream can tell a newer stream from its
  // own.
  std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  streamID_ = id;
  streamReady_ = false;
  streamedSamples_ = 0;
  streamChain_.reset();
  openStream(std::move(id));
  // The timer holds a weak pointer, so a tick after destruction does nothing.
  streamTimer_ = scheduler_.every(streamInterval, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->sendStreamAudio();
  });
}

Task<> EngineStream::openStream(std::string id) {
  const auto weak = weak_from_this();
  Engine& engine = engine_;
  const auto opened = co_await engine.beginStream(id);
  // The owner went away while beginStream ran, and nothing will use the stream.
  if (weak.expired()) {
    engine.cancelStream(id);
    co_return;
  }
  if (opened.isOk()) {
    if (streamID_ == id && audio_.isCapturing()) {
      streamReady_ = true;
    } else {
      engine.cancelStream(id);
    }
    co_return;
  }
  engine.cancelStream(id);
  // streamReady_ stays false, so takeStreamRemainder returns none and the whole recording is sent
  // at the end.
  log_.error("streaming unavailable, will transcribe at the end: %{public}s", opened.error().description());
}

void EngineStream::sendStreamAudio() {
  if (!streamReady_ || !streamID_ || !audio_.isCapturing()) return;
  auto chunk = audio_.takeNewSamples();
  if (!chunk || chunk->count() == 0) return;
  // Offsets run on without gaps: chunks of 8000 and then 7000 samples go at offsets 0 and 8000,
  // leaving 15000 streamed.
  const std::int64_t offset = streamedSamples_;
  streamedSamples_ += chunk->count();
  enqueueAppend(*streamID_, offset, std::move(chunk));
}

void EngineStream::enqueueAppend(const std::string& id, std::int64_t offset,
                                 std::shared_ptr<const ZeroingSamples> chunk) {
  // The new append awaits the previous one, so appends reach the engine in offset order.
  streamChain_ = appendAfter(std::move(streamChain_), engine_, id, offset, std::move(chunk));
}

void EngineStream::cancelStream() {
  streamTimer_.cancel();
  streamChain_.reset();
  if (streamID_) engine_.cancelStream(*streamID_);
  streamID_.reset();
  streamReady_ = false;
}

std::optional<StreamRemainder> EngineStream::takeStreamRemainder(const ZeroingSampleArray& samples) {
  streamTimer_.cancel();
  std::optional<StreamRemainder> remainder;
  const auto count = static_cast<std::int64_t>(samples.size());
  // At least the streamed count is needed so the subspan stays in range: 20000 samples with 15000
  // streamed send the last 5000 at offset 15000.
  if (streamReady_ && streamID_ && count >= streamedSamples_) {
    remainder = StreamRemainder{*streamID_, streamedSamples_,
                                ZeroingSamples::copying(samples.samples().subspan(static_cast<std::size_t>(streamedSamples_))),
                                std::move(streamChain_)};
  }
  streamChain_.reset();
  // With a remainder the turn takes over the stream, so the stream is cancelled only when there is
  // none.
  if (!remainder && streamID_) engine_.cancelStream(*streamID_);
  streamID_.reset();
  streamReady_ = false;
  return remainder;
}

}  // namespace quorvel
