/*
 * Runs one engine check at a time. run finds the recording or falls back to silence, and send
 * stores the expected sentence, marks the state running and calls the engine. The engine's answer
 * is posted through the scheduler to finished, which sets the final state. Watchers read every
 * step through the observable state_.
 */
#include "app/windows/self_test_action.h"

#include <utility>

#include "app/selftest/self_test_recording.h"
#include "app/support/localizer.h"
#include "app/windows/seconds_format.h"

namespace quorvel {

std::shared_ptr<SelfTestAction> SelfTestAction::create(std::shared_ptr<SelfTestEngine> engine,
                                                       RecordingLocator recording, Scheduler& scheduler) {
  // Plain new because the constructor is private. Shared ownership is what lets send call
  // shared_from_this.
  return std::shared_ptr<SelfTestAction>(new SelfTestAction(std::move(engine), std::move(recording), scheduler));
}

SelfTestAction::RecordingLocator SelfTestAction::bundleRecording() { return &SelfTestRecording::inBundle; }

void SelfTestAction::run() {
  // A second call while a check runs is ignored.
  if (state_.get().kind() == State::Kind::running) return;
  // A missing locator counts the same as a locator that finds nothing.
  const auto path = recording_ ? recording_() : std::nullopt;
  if (!path) {
    // The installed model set brought none (the bundled recording is spoken for the bundled set).
    send(std::vector<float>(SelfTestRecording::silenceSamples, 0.0f), std::nullopt);
    return;
  }
  auto recording = SelfTestRecording::load(*path);
  if (!recording.isOk()) {
    // Why it is unusable does not help the user; the one message says what to do.
    state_.set(State::failed(Localizer::tr("The check recording is missing from the app.")));
    return;
  }
  SelfTestRecording loaded = std::move(recording).value();
  send(std::move(loaded.samples), std::move(loaded.sentence));
}

void SelfTestAction::send(std::vector<float> samples, std::optional<std::string> expected) {
  expected_ = std::move(expected);
  state_.set(State::running());
  // The pending check keeps the action alive; its result is shown whenever the tab is next open.
  engine_->transcribe(std::move(samples), [self = shared_from_this()](EngineClientResult<TranscriptResult> result) {
    auto& scheduler = self->scheduler_;
    // `done` may run on any thread, so the result is posted to the scheduler before any state
    // changes.
    scheduler.post([self, result = std::move(result)] { self->finished(result); });
  });
}

void SelfTestAction::finished(const EngineClientResult<TranscriptResult>& result) {
  if (!result.isOk()) {
    state_.set(State::failed(QString::fromStdString(result.error().description())));
    return;
  }
  // For the silence check, any successful answer is reported as such; there is no text to compare.
  if (!expected_) {
    state_.set(State::answered(Localizer::format("The engine answered in %@. The installed model set brings no check "
                                                 "recording, so no text was compared.",
                                                 {duration(result.value().totalMs())})));
    return;
  }
  // A mismatch according to SelfTestRecording::sameText fails the check even though the engine
  // answered.
  if (!SelfTestRecording::sameText(result.value().text(), *expected_)) {
    state_.set(State::failed(Localizer::tr("Check failed: the text did not match the sample.")));
    return;
  }
  state_.set(State::passed(Localizer::format("Check passed: %@ for %@ s of speech.",
                                             {duration(result.value().totalMs()), seconds(result.value().audioSeconds(), 1, 1)})));
}

}  // namespace quorvel
