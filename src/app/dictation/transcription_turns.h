#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/audio/audio_error.h"
#include "app/audio/microphone_selection.h"
#include "app/dictation/dictation_queue.h"
#include "app/dictation/hotkey_state_machine.h"
#include "app/dictation/stream_remainder.h"
#include "app/state/dictation_timings.h"
#include "app/support/task.h"
#include "platform/log/logger.h"
#include "shared/engine_client_error.h"
#include "shared/transcript_result.h"
#include "shared/zeroing_sample_array.h"

namespace quorvel {

class AppModel;
class DictationFeedback;
class Engine;
class LiveSession;
class Scheduler;
class TextInserter;
class TranscriptDelivery;

// The transcription turn of every finished capture, in dictation order: sends what the stream
// still lacks and asks the engine to finish it (the whole recording in one call when the stream
// broke), awaits the turn before it, hands the text on for delivery and reports the dictation's
// end with its timings. A turn zeroes its recording's samples. GUI thread only; every
// collaborator must outlive it.
class TranscriptionTurns : public std::enable_shared_from_this<TranscriptionTurns> {
 public:
  // What a finished capture hands its turn.
  struct Input {
    std::shared_ptr<ZeroingSampleArray> samples;
    std::optional<StreamRemainder> stream;
    std::shared_ptr<LiveSession> live;
    DictationTimings timings;
    double captureEnd = 0;
    double heldSeconds = 0;
    double peakDBFS = -120;
    std::optional<MicrophoneSelection> microphone;
    HotkeyStateMachine::FinishReason reason = HotkeyStateMachine::FinishReason::released;
    bool wasLatched = false;
    std::function<bool()> target;
    double releaseUptime = 0;
    std::optional<AudioError> microphoneLost;  // the capture ended because the microphone stopped
  };

  struct Environment {
    Scheduler& scheduler;
    AppModel& model;
    Engine& engine;
    const TextInserter& inserter;  // when its last key went
    DictationQueue& queue;
    DictationFeedback& feedback;
    TranscriptDelivery& delivery;
  };

  explicit TranscriptionTurns(Environment environment);

  void enqueue(Input input);

 private:
  Task<EngineClientResult<TranscriptResult>> transcribe(std::shared_ptr<ZeroingSampleArray> samples,
                                                        std::optional<StreamRemainder> stream);
  Task<> turn(Input input, DictationQueue::Turn turn);
  Task<> failedTurn(Input input, DictationQueue::Turn turn, EngineClientError error);
  Task<> lostMicrophoneTurn(Input input, DictationQueue::Turn turn);
  // `result` came at `t`.
  Task<> handleResult(Input input, DictationQueue::Turn turn, TranscriptResult result, double t);

  Scheduler& scheduler_;
  AppModel& model_;
  Engine& engine_;
  const TextInserter& inserter_;
  DictationQueue& queue_;
  DictationFeedback& feedback_;
  TranscriptDelivery& delivery_;
  const Logger log_;
};

}  // namespace quorvel
