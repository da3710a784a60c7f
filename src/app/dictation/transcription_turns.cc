/*
 * Runs each recording's turn on the dictation queue. The audio is transcribed by finishing its
 * stream when there is one, and from the whole recording otherwise or when finishing fails; the
 * samples are wiped, and the turn then waits for the previous turn and any live typing before
 * handing the text to the delivery. Each wait is followed by checks that the owner still exists
 * and the queue's generation is unchanged, so a turn from a cleared queue ends without telling
 * anyone. Failed and lost-microphone turns take their own paths and report a failure, and a
 * delivered turn stores its timings in the model.
 */
#include "app/dictation/transcription_turns.h"

#include <QString>
#include <cmath>
#include <cstdint>
#include <utility>

#include "app/dictation/dictation_feedback.h"
#include "app/dictation/engine.h"
#include "app/dictation/live_session.h"
#include "app/dictation/log_categories.h"
#include "app/dictation/recording_copy.h"
#include "app/dictation/text_inserter.h"
#include "app/dictation/transcript_delivery.h"
#include "app/state/app_model.h"
#include "app/support/localizer.h"
#include "app/support/scheduler.h"
#include "shared/audio_cap.h"

namespace quorvel {
namespace {

using Copy = RecordingCopy;
using Outcome = RecordingOutcome;

}  // namespace

// Every collaborator is held by reference.
TranscriptionTurns::TranscriptionTurns(Environment environment)
    : scheduler_(environment.scheduler),
      model_(environment.model),
      engine_(environment.engine),
      inserter_(environment.inserter),
      queue_(environment.queue),
      feedback_(environment.feedback),
      delivery_(environment.delivery),
      log_(kLogDictation) {}

void TranscriptionTurns::enqueue(Input input) {
  // The turn holds only a weak reference, so a queued turn does not keep this object alive.
  queue_.enqueue([weak = weak_from_this(), input = std::move(input)](DictationQueue::Turn turn) -> Task<> {
    auto self = weak.lock();
    // With the owner gone, the turn still wipes the recorded samples instead of leaving them in
    // memory.
    if (!self) return [](std::shared_ptr<ZeroingSampleArray> samples) -> Task<> {
      samples->clear();
      co_return;
    }(input.samples);
    return self->turn(input, std::move(turn));
  });
}

Task<EngineClientResult<TranscriptResult>> TranscriptionTurns::transcribe(std::shared_ptr<ZeroingSampleArray> samples,
                                                                         std::optional<StreamRemainder> stream) {
  const auto weak = weak_from_this();
  Engine& engine = engine_;
  // A streamed recording first waits for the earlier stream work chained before it, then sends the
  // samples not yet streamed from the stream's offset.
  if (stream) {
    if (stream->chain) co_await *stream->chain;
    co_await engine.appendStream(stream->id, stream->offset, stream->samples);
    const auto total = static_cast<std::int64_t>(samples->size());
    // Half the audio's duration plus 30 seconds: 60 seconds of audio gets a 60-second timeout.
    const double timeout = static_cast<double>(total) / kWireSampleRate * 0.5 + 30;
    auto finished = co_await engine.finishStream(stream->id, total, timeout);
    // When the owner is gone, even a failed finish is returned instead of starting a second
    // transcription.
    if (finished.isOk() || weak.expired()) co_return finished;
    log_.error("stream finish failed (%{public}s); transcribing the whole recording", finished.error().description());
  }
  co_return co_await engine.transcribe(samples->samples());
}

Task<> TranscriptionTurns::turn(Input input, DictationQueue::Turn turn) {
  if (input.microphoneLost) {
    co_await lostMicrophoneTurn(std::move(input), std::move(turn));
    co_return;
  }
  const auto weak = weak_from_this();
  auto result = co_await transcribe(input.samples, std::move(input.stream));
  // Samples are wiped as soon as transcription ends, whatever its result.
  input.samples->clear();
  if (weak.expired()) co_return;
  if (!result.isOk()) {
    co_await failedTurn(std::move(input), std::move(turn), result.error());
    co_return;
  }
  const double t = scheduler_.now();
  // Measured from the end of capture to the transcription result.
  input.timings.transcribeMs = (t - input.captureEnd) * 1000;
  input.timings.engineMs = result.value().totalMs();
  // Earlier turns finish first, so texts go in in the order they were recorded.
  if (turn.previous) co_await *turn.previous;
  if (weak.expired()) co_return;
  // A turn whose generation is no longer the queue's own ends silently.
  if (turn.generation != queue_.generation()) co_return;
  if (co_await taskCancelled()) co_return;
  // Live typing still running must finish first, so the rest goes on from everything it typed.
  if (input.live && input.live->task && !input.live->task->done()) {
    co_await *input.live->task;
    if (weak.expired() || turn.generation != queue_.generation()) co_return;
    if (co_await taskCancelled()) co_return;
  }
  co_await handleResult(std::move(input), std::move(turn), std::move(result).value(), t);
}

Task<> TranscriptionTurns::failedTurn(Input input, DictationQueue::Turn turn, EngineClientError error) {
  const auto weak = weak_from_this();
  if (turn.previous) co_await *turn.previous;
  if (weak.expired() || turn.generation != queue_.generation()) co_return;
  const QString description = QString::fromStdString(error.description());
  // Waiting for live typing keeps its typed part complete before that part is kept for the menu.
  if (input.live && input.live->task && !input.live->task->done()) {
    co_await *input.live->task;
    if (weak.expired()) co_return;
  }
  // Live typing got a part in, so that part is kept for the menu and the message says only the
  // rest was not recognised.
  if (input.live && !input.live->text.typed.isEmpty()) {
    delivery_.remember(input.live->text.typed);
    feedback_.fail(Copy::restNotRecognised, description);
  } else {
    // The recording was never recognised: the engine failed to answer twice, or was not ours.
    feedback_.fail(error.isConnectionFailure() ? Copy::engineUnavailable : Copy::notRecognised, description);
  }
  feedback_.finished(Outcome::failed(description), input.timings);
}

// What was heard before the microphone stopped goes to the menu, not to the app: typed, it
// would read as the whole dictation.
Task<> TranscriptionTurns::lostMicrophoneTurn(Input input, DictationQueue::Turn turn) {
  const auto weak = weak_from_this();
  QString heard;
  // With no samples there is nothing to transcribe, but an open stream is cancelled on the engine.
  if (input.samples->size() > 0) {
    auto result = co_await transcribe(input.samples, std::move(input.stream));
    // A failed transcription leaves `heard` empty, which reports the lost microphone without text
    // to keep.
    if (result.isOk()) heard = QString::fromStdString(result.value().text()).trimmed();
  } else if (input.stream) {
    engine_.cancelStream(input.stream->id);
  }
  input.samples->clear();
  if (weak.expired()) co_return;
  if (turn.previous) co_await *turn.previous;
  if (weak.expired() || turn.generation != queue_.generation()) co_return;
  if (input.live && input.live->task && !input.live->task->done()) {
    co_await *input.live->task;
    if (weak.expired()) co_return;
  }
  const QString detail = QString::fromStdString(input.microphoneLost->description());
  if (heard.isEmpty()) {
    feedback_.fail(Copy::microphoneUnavailable, detail);
  } else {
    delivery_.remember(heard);
    // The extra line tells the user the heard text is kept.
    feedback_.fail(Copy::microphoneUnavailable, detail, Localizer::tr(Copy::keepsText));
  }
  feedback_.finished(Outcome::failed(QStringLiteral("microphone lost")), input.timings);
}

Task<> TranscriptionTurns::handleResult(Input input, DictationQueue::Turn turn, TranscriptResult result, double t) {
  const auto weak = weak_from_this();
  const QString text = QString::fromStdString(result.text()).trimmed();
  const bool liveTyped = input.live && !input.live->text.typed.isEmpty();
  // No new text and no live-typed beginning make a no-speech dictation; an empty text with a typed
  // beginning still goes to delivery to finish the live session.
  if (text.isEmpty() && !liveTyped) {
    delivery_.noSpeech(input.heldSeconds, input.peakDBFS, input.microphone);
    feedback_.finished(Outcome::noSpeech(), input.timings);
    co_return;
  }
  // A latched recording has no hotkey held, so only an unlatched cut at the maximum length gets
  // the long modifier wait.
  const bool afterMaxLength = input.reason == HotkeyStateMachine::FinishReason::maxLength && !input.wasLatched;
  std::shared_ptr<LiveSession> live = liveTyped ? input.live : nullptr;
  const Outcome outcome = co_await delivery_.deliver(text, std::move(live), input.target, afterMaxLength);
  if (weak.expired() || turn.generation != queue_.generation()) co_return;
  // The user waits for the last key, not for the app in front to catch up on it or for the
  // clipboard to come back; a result that typed nothing ends now.
  const auto lastKey = inserter_.lastKeySent();
  // A last key sent before this result came from an earlier insert, so it is ignored and the
  // current time is used instead.
  const double typedAt = lastKey && *lastKey >= t ? *lastKey : scheduler_.now();
  input.timings.insertMs = (typedAt - t) * 1000;
  // Counts from the hotkey's release, so it includes the tail, the transcription and the insert.
  input.timings.releaseToTypedMs = (typedAt - input.releaseUptime) * 1000;
  log_.info("dictation of %{public}.*f s: tail %{public}ld ms, transcription %{public}ld ms (engine %{public}ld ms), "
            "insertion %{public}ld ms; %{public}ld ms from the release",
            1, input.timings.audioSeconds, std::lround(input.timings.tailMs), std::lround(input.timings.transcribeMs),
            std::lround(input.timings.engineMs), std::lround(input.timings.insertMs),
            std::lround(input.timings.releaseToTypedMs));
  // The timings are stored before the outcome is reported.
  model_.setLastTimings(input.timings);
  feedback_.finished(outcome, input.timings);
}

}  // namespace quorvel
