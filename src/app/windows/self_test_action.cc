#include "app/windows/self_test_action.h"

#include <utility>

#include "app/support/localizer.h"
#include "app/windows/seconds_format.h"
#include "platform/bundle/bundle.h"
#include "platform/files/regular_file.h"
#include "shared/wav_file.h"

namespace quorvel {
namespace {

constexpr std::size_t kMaxTranscriptBytes = 64 * 1024;

}  // namespace

std::shared_ptr<SelfTestAction> SelfTestAction::create(std::shared_ptr<SelfTestEngine> engine,
                                                       RecordingLocator recording, Scheduler& scheduler) {
  return std::shared_ptr<SelfTestAction>(new SelfTestAction(std::move(engine), std::move(recording), scheduler));
}

SelfTestAction::RecordingLocator SelfTestAction::bundleRecording() {
  return []() -> std::optional<std::filesystem::path> {
    const Bundle* bundle = Bundle::main();
    if (bundle == nullptr) return std::nullopt;
    return bundle->resource("SelfTest", "wav");
  };
}

bool SelfTestAction::sameText(std::string_view a, std::string_view b) {
  const auto compose = [](std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).normalized(QString::NormalizationForm_C);
  };
  return compose(a) == compose(b);
}

void SelfTestAction::run() {
  if (state_.get().kind() == State::Kind::running) return;
  const auto path = recording_ ? recording_() : std::nullopt;
  auto samples = path ? std::optional(WAVFile::readSamples(*path)) : std::nullopt;
  if (!samples || !samples->isOk()) {
    // Why it is unusable does not help the user; the one message says what to do.
    state_.set(State::failed(Localizer::tr("The check recording is missing from the app.")));
    return;
  }
  std::filesystem::path transcript = *path;
  transcript.replace_extension(".txt");
  expected_ = std::string(sentence);
  if (std::filesystem::exists(transcript)) {
    auto text = readRegularFile(transcript, kMaxTranscriptBytes);
    if (!text.isOk()) {
      state_.set(State::failed(Localizer::tr("The check recording is missing from the app.")));
      return;
    }
    // The file's own line end is not part of the sentence.
    expected_ = text.value();
    while (!expected_.empty() && (expected_.back() == '\n' || expected_.back() == '\r')) expected_.pop_back();
  }
  state_.set(State::running());
  // The pending check keeps the action alive; its result is shown whenever the tab is next open.
  engine_->transcribe(std::move(*samples).value(), [self = shared_from_this()](EngineClientResult<TranscriptResult> result) {
    auto& scheduler = self->scheduler_;
    scheduler.post([self, result = std::move(result)] { self->finished(result); });
  });
}

void SelfTestAction::finished(const EngineClientResult<TranscriptResult>& result) {
  if (!result.isOk()) {
    state_.set(State::failed(QString::fromStdString(result.error().description())));
    return;
  }
  if (!sameText(result.value().text(), expected_)) {
    state_.set(State::failed(Localizer::tr("Check failed: the text did not match the sample.")));
    return;
  }
  state_.set(State::passed(Localizer::format("Check passed: %@ s for %@ s of speech.",
                                             {seconds(result.value().totalMs() / 1000, 1, 1),
                                              seconds(result.value().audioSeconds(), 1, 1)})));
}

}  // namespace quorvel
