#include "app/windows/self_test_action.h"

#include <utility>

#include "app/selftest/self_test_recording.h"
#include "app/support/localizer.h"
#include "app/windows/seconds_format.h"

namespace quorvel {

std::shared_ptr<SelfTestAction> SelfTestAction::create(std::shared_ptr<SelfTestEngine> engine,
                                                       RecordingLocator recording, Scheduler& scheduler) {
  return std::shared_ptr<SelfTestAction>(new SelfTestAction(std::move(engine), std::move(recording), scheduler));
}

SelfTestAction::RecordingLocator SelfTestAction::bundleRecording() { return &SelfTestRecording::inBundle; }

void SelfTestAction::run() {
  if (state_.get().kind() == State::Kind::running) return;
  const auto path = recording_ ? recording_() : std::nullopt;
  auto recording = path ? std::optional(SelfTestRecording::load(*path)) : std::nullopt;
  if (!recording || !recording->isOk()) {
    // Why it is unusable does not help the user; the one message says what to do.
    state_.set(State::failed(Localizer::tr("The check recording is missing from the app.")));
    return;
  }
  SelfTestRecording loaded = std::move(*recording).value();
  expected_ = std::move(loaded.sentence);
  state_.set(State::running());
  // The pending check keeps the action alive; its result is shown whenever the tab is next open.
  engine_->transcribe(std::move(loaded.samples), [self = shared_from_this()](EngineClientResult<TranscriptResult> result) {
    auto& scheduler = self->scheduler_;
    scheduler.post([self, result = std::move(result)] { self->finished(result); });
  });
}

void SelfTestAction::finished(const EngineClientResult<TranscriptResult>& result) {
  if (!result.isOk()) {
    state_.set(State::failed(QString::fromStdString(result.error().description())));
    return;
  }
  if (!SelfTestRecording::sameText(result.value().text(), expected_)) {
    state_.set(State::failed(Localizer::tr("Check failed: the text did not match the sample.")));
    return;
  }
  state_.set(State::passed(Localizer::format("Check passed: %@ s for %@ s of speech.",
                                             {seconds(result.value().totalMs() / 1000, 1, 1),
                                              seconds(result.value().audioSeconds(), 1, 1)})));
}

}  // namespace quorvel
