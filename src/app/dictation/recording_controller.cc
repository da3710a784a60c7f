#include "app/dictation/recording_controller.h"

#include <QUuid>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <variant>

#include "app/audio/audio_source.h"
#include "app/dictation/cues.h"
#include "app/dictation/engine.h"
#include "app/dictation/focus_probe.h"
#include "app/dictation/front_app.h"
#include "app/dictation/dictation_hud.h"
#include "app/dictation/key_state.h"
#include "platform/base/modifier_keys.h"
#include "app/dictation/no_speech_notice.h"
#include "app/dictation/secure_input_classifier.h"
#include "app/dictation/text_inserter.h"
#include "app/state/app_model.h"
#include "app/state/permissions.h"
#include "app/support/localizer.h"
#include "app/support/notification_posting.h"
#include "shared/quorvel_identifiers.h"

namespace quorvel {
namespace {

using Machine = HotkeyStateMachine;
using Cue = Cues::Cue;

constexpr double kSampleRate = 16000;
constexpr double kMessageSeconds = 5;
constexpr double kPausedSeconds = 2;
const QString kPausedSymbol = QStringLiteral("hand.raised.fill");
constexpr double kFailureSeconds = 4;
constexpr double kHeldKeysSeconds = 4;
constexpr double kModifierWait = 2;
constexpr double kModifierWaitAfterMaxLength = 120;
constexpr double kLiveModifierWait = 0.5;
constexpr int kWatchdogMisses = 3;
constexpr std::uint64_t kNoModifierFlags = 0x100;

// What the status shows with no dictation under way: idle, or paused while the hotkey is off.
AppModel::Dictation resting(const Machine& machine) {
  return machine.enabled() ? AppModel::Dictation::idle() : AppModel::Dictation::paused();
}

const QString kFailureSymbol = QStringLiteral("exclamationmark.triangle.fill");
const QString kLockSymbol = QStringLiteral("lock.fill");

constexpr const char* kKeepsText = "I'll keep the text in the Quorvel menu";
constexpr const char* kMicrophoneUnavailable = "The microphone is unavailable — check the connection";
constexpr const char* kNotRecognised = "Could not recognise — try again";
constexpr const char* kEngineUnavailable = "The speech engine is unavailable — nothing was recognised";
constexpr const char* kRestNotRecognised =
    "Could not recognise the rest — the beginning is typed and in the Quorvel menu";
constexpr const char* kHeldKeys = "Held keys got in the way — the text is in the Quorvel menu";
constexpr const char* kNotTyped = "Could not type the text — it is in the Quorvel menu";
constexpr const char* kOtherWindow = "Another window is in front — the rest of the text is in the Quorvel menu";
constexpr const char* kOtherField = "Another text field has the focus — the rest of the text is in the Quorvel menu";
constexpr const char* kTextChanged =
    "The recognised text changed after it was typed — the rest of the text is in the Quorvel menu";

std::optional<MicrophoneView> viewOf(const std::optional<MicrophoneSelection>& selection) {
  if (!selection) return std::nullopt;
  MicrophoneView view;
  if (selection->device) {
    view.device = MicrophoneView::Device{selection->device->id, selection->device->name, selection->device->isBuiltIn};
  }
  view.setting = selection->setting;
  view.builtInAvailable = selection->builtInAvailable;
  return view;
}

const char* notificationBody(const NoSpeechNotice& notice) {
  if (notice.kind == NoSpeechNotice::soundWithoutSpeech) {
    return "Three dictations in a row had no speech. Speak closer to the microphone or louder, and check that "
           "the right microphone is chosen: Quorvel Settings → Recording.";
  }
  if (notice.suggestBuiltIn) {
    return "Three dictations in a row had no sound. Switch to the built-in microphone: Quorvel Settings → "
           "Recording. Or choose another input: System Settings → Sound → Input.";
  }
  return "Three dictations in a row had no sound. Check the input: System Settings → Sound → Input — the level "
         "should move while you speak.";
}

// Without leading and trailing blanks; line breaks count as text here.
QString trimmedBlanks(const QString& text) {
  auto blank = [](QChar c) { return c.isSpace() && c != u'\n' && c != u'\r'; };
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

std::string text(const QString& value) { return value.toStdString(); }

double systemSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Appends in order: each waits for the one before and is then handed to the engine.
Task<> appendAfter(std::optional<Task<>> previous, Engine& engine, std::string id, std::int64_t offset,
                   std::shared_ptr<const ZeroingSamples> chunk) {
  if (previous) co_await *previous;
  co_await engine.appendStream(std::move(id), offset, std::move(chunk));
}

}  // namespace

std::shared_ptr<RecordingController> RecordingController::create(Environment environment) {
  std::shared_ptr<RecordingController> controller(new RecordingController(std::move(environment)));
  controller->start();
  return controller;
}

RecordingController::RecordingController(Environment environment)
    : scheduler_(environment.scheduler),
      model_(environment.model),
      config_(environment.config),
      hud_(environment.hud),
      cues_(environment.cues),
      inserter_(environment.inserter),
      audio_(environment.audio),
      engine_(environment.engine),
      frontApp_(environment.frontApp),
      focus_(environment.focus),
      keys_(environment.keys),
      wallClock_(environment.wallClock ? std::move(environment.wallClock) : systemSeconds),
      secureInput_(environment.secureInput),
      microphoneNotifier_(environment.microphoneNotifier),
      queue_(environment.scheduler),
      log_("dictation") {}

RecordingController::~RecordingController() = default;

void RecordingController::start() {
  std::weak_ptr<RecordingController> weak = weak_from_this();
  audio_.setOnSelectionChange([weak](const MicrophoneSelection& selection) {
    auto self = weak.lock();
    if (!self) return;
    if (self->onMicrophoneChange_) self->onMicrophoneChange_(selection);
    if (self->noSpeechStreak_.microphoneChanged(MicrophoneKey::of(viewOf(selection))).withdraw) {
      self->withdrawMicrophoneNotice();
    }
  });
  audio_.setOnInterruption([weak](const AudioError& error) {
    if (auto self = weak.lock()) self->microphoneLost(error);
  });
  // Later changes come from the app delegate, on the turn after the store took them.
  applyConfig();
  queue_.setOnIdle([weak] {
    auto self = weak.lock();
    if (!self || self->model_.dictation().get().kind() != AppModel::Dictation::Kind::transcribing) return;
    self->model_.setDictation(resting(self->machine_));
  });
  secureInputWatch_ = secureInput_.subscribe([weak](const SecureInputMonitor::Blocker& blocker) {
    if (auto self = weak.lock()) self->secureInputChanged(blocker);
  });
}

// MARK: settings and events

void RecordingController::applyConfig() {
  const QuorvelConfig config = config_.get();
  const auto settings = Machine::Settings::from(config);
  const bool hotkeyChanged = settings.hotkey != machine_.settings().hotkey;
  const bool inTail = std::holds_alternative<Machine::Tail>(machine_.phase());
  if (hotkeyChanged) {
    if (const auto* holding = std::get_if<Machine::Holding>(&machine_.phase())) {
      (void)holding;
      if (machine_.fromLatched()) {
        releaseUptime_ = scheduler_.now();
        perform(Machine::FinishCapture{Machine::FinishReason::released});
      } else {
        perform(Machine::CancelCapture{Machine::CancelReason::otherModifier});
      }
    } else if (machine_.isLatched()) {
      releaseUptime_ = scheduler_.now();
      perform(Machine::FinishCapture{Machine::FinishReason::released});
    } else if (std::holds_alternative<Machine::Armed>(machine_.phase())) {
      perform(Machine::CancelCapture{Machine::CancelReason::otherModifier});
    }
  }
  machine_.setSettings(settings);
  if (hotkeyChanged && !inTail) {
    machine_.reset(0);
    scheduleTick();
  }
  if (auto action = machine_.settingsChanged()) {
    perform(*action);
    scheduleTick();
  }
  audio_.setMaxSeconds(config.maxSeconds);
  audio_.setLowLatency(config.lowLatencyMic);
  audio_.setSetting(config.microphone);
  cues_.setEnabled(config.sounds);
  hud_.setEnabled(config.hud);
}

void RecordingController::handleFlags(std::uint64_t flags, std::uint16_t keyCode, double time) {
  const auto* latched = std::get_if<Machine::Latched>(&machine_.phase());
  const bool latchingPressHeld = latched != nullptr && latched->pressed.has_value();
  const bool pausedPress = !machine_.enabled() && std::holds_alternative<Machine::Idle>(machine_.phase()) &&
                           machine_.pressesHotkeyAlone(flags, keyCode);
  const auto action = machine_.handleFlags(flags, keyCode, time);
  // The press does nothing while paused: say why, or the app seems broken.
  if (pausedPress) hud_.showMessage(kPausedSymbol, Localizer::tr("Dictation paused"), std::nullopt, kPausedSeconds);
  if (const auto* tail = std::get_if<Machine::Tail>(&machine_.phase())) {
    releaseUptime_ = tail->released;
    if (latchingPressHeld && captureLatched_) unlatch();
  }
  if (action) {
    if (std::holds_alternative<Machine::FinishCapture>(*action)) releaseUptime_ = scheduler_.now();
    perform(*action);
  }
  scheduleTick();
}

void RecordingController::perform(const Machine::Action& action) {
  if (std::holds_alternative<Machine::StartCapture>(action)) {
    startCapture();
  } else if (std::holds_alternative<Machine::ResumeCapture>(action)) {
    startReleaseWatchdog();
    if (captureLatched_ && !secureWarningShown_) showRecordingPill();
    log_.info("capture resumed in the tail");
  } else if (std::holds_alternative<Machine::LatchCapture>(action)) {
    latchCapture();
  } else if (std::holds_alternative<Machine::RestartCapture>(action)) {
    cancelCapture(Machine::CancelReason::shortHold);
    startCapture();
  } else if (const auto* finish = std::get_if<Machine::FinishCapture>(&action)) {
    if (finish->reason == Machine::FinishReason::maxLength) releaseUptime_ = scheduler_.now();
    finishCapture(finish->reason);
  } else if (const auto* cancel = std::get_if<Machine::CancelCapture>(&action)) {
    cancelCapture(cancel->reason);
  }
}

void RecordingController::cancelCapture(Machine::CancelReason reason) {
  liveTimer_.cancel();
  live_.reset();
  cancelStream();
  audio_.cancel();
  secureWarningShown_ = false;
  hud_.hide();
  model_.setDictation(resting(machine_));
  log_.info("capture cancelled (%{public}s)", reason.rawValue());
  finished(Outcome::cancelled(reason), std::nullopt);
}

void RecordingController::scheduleTick() {
  tickTimer_.cancel();
  const auto deadline = machine_.nextDeadline();
  if (!deadline) return;
  tickTimer_ = scheduler_.after(std::max(*deadline - scheduler_.now(), 0.0), [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    if (auto action = self->machine_.tick(self->scheduler_.now())) self->perform(*action);
    self->scheduleTick();
  });
}

std::uint64_t RecordingController::hotkeyFlag() const {
  return machine_.settings().hotkey == Hotkey::rightCommand ? ModifierFlags::command : ModifierFlags::option;
}

void RecordingController::startReleaseWatchdog() {
  releaseWatchdog_.cancel();
  watchdogMisses_ = 0;
  releaseWatchdog_ = scheduler_.every(watchdogInterval, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    if (!self->machine_.isHolding()) {
      self->releaseWatchdog_.cancel();
      return;
    }
    const std::uint64_t flags = self->keys_.modifierFlags();
    const Hotkey hotkey = self->machine_.settings().hotkey;
    const bool released = (flags & self->hotkeyFlag()) == 0 && (flags & hotkey.deviceMask()) == 0;
    self->watchdogMisses_ = released ? self->watchdogMisses_ + 1 : 0;
    if (self->watchdogMisses_ >= kWatchdogMisses) {
      self->log_.error("hotkey release was missed; treating it as released");
      self->handleFlags(kNoModifierFlags, hotkey.keyCode(), self->scheduler_.now());
    }
  });
}

// MARK: the capture

void RecordingController::startCapture() {
  dictationTarget_ = insertionTarget_;
  if (!ensurePermissions()) {
    const auto& lastError = model_.lastError().get();
    finished(Outcome::failed(lastError ? QString::fromStdString(*lastError) : QStringLiteral("permission missing")),
             std::nullopt);
    refuseStart();
    return;
  }
  if (const auto error = audio_.start()) {
    fail(kMicrophoneUnavailable, error->localizedDescription());
    finished(Outcome::failed(QStringLiteral("microphone unavailable")), std::nullopt);
    refuseStart();
    return;
  }
  cues_.play(Cue::start);
  captureLatched_ = false;
  captureStartUptime_ = scheduler_.now();
  if (const auto blocker = secureInput_.check()) {
    secureWarningShown_ = true;
    showSecureWarning(blocker);
  } else {
    secureWarningShown_ = false;
    showRecordingPill();
  }
  model_.setDictation(AppModel::Dictation::recording());
  startReleaseWatchdog();
  startStream();
}

// The machine already holds a recording that never began: without a reset its release would
// end a capture that does not exist and report this press a second time.
void RecordingController::refuseStart() {
  machine_.reset(machine_.lastFlags());
  scheduleTick();
}

// Nothing more is heard: the words so far are transcribed into the menu, and the recording
// ends now rather than at a release that would record nothing.
void RecordingController::microphoneLost(const AudioError& error) {
  if (!audio_.isCapturing()) return;
  log_.error("the microphone stopped mid-recording: %{public}s", error.description());
  microphoneLost_ = error;
  releaseUptime_ = scheduler_.now();
  finishCapture(Machine::FinishReason::released);
  refuseStart();
}

bool RecordingController::ensurePermissions() {
  Permissions& permissions = model_.permissions();
  switch (permissions.microphone()) {
    case Permissions::Microphone::authorized:
    // No sound server to ask is no refusal: the capture's start says what is wrong.
    case Permissions::Microphone::unknown:
      if (permissions.accessibilityGranted()) return true;
      fail("Accessibility access needed");
      break;
    case Permissions::Microphone::notDetermined:
      model_.requestMicrophoneAccess();
      return false;
    default:
      fail("Microphone access needed");
      break;
  }
  if (onPermissionNeeded_) onPermissionNeeded_();
  return false;
}

void RecordingController::latchCapture() {
  releaseWatchdog_.cancel();
  captureLatched_ = true;
  audio_.extendLimit(std::max(machine_.settings().maxLength, machine_.settings().handsFreeMaxLength));
  cues_.play(Cue::start);
  if (!secureWarningShown_) showRecordingPill();
  log_.info("hands-free on");
  startLive();
}

void RecordingController::unlatch() {
  captureLatched_ = false;
  liveTimer_.cancel();
  if (!secureWarningShown_) showRecordingPill();
  log_.info("hands-free off: the key was held");
}

void RecordingController::finishCapture(Machine::FinishReason reason) {
  streamTimer_.cancel();
  TurnInput input;
  input.live = std::move(live_);
  input.wasLatched = captureLatched_;
  liveTimer_.cancel();
  input.samples = std::make_shared<ZeroingSampleArray>(audio_.stop());
  input.stream = takeStreamRemainder(*input.samples);
  const double now = scheduler_.now();
  input.peakDBFS = audio_.lastPeakDBFS();
  input.microphone = audio_.lastMicrophone();
  cues_.play(Cue::stop);
  input.timings.audioSeconds = static_cast<double>(input.samples->size()) / kSampleRate;
  input.timings.tailMs = (now - releaseUptime_) * 1000;
  input.timings.microphoneStartMs = audio_.lastStartLatencyMs();
  if (reason == Machine::FinishReason::maxLength) log_.info("maximum length reached");
  secureWarningShown_ = false;
  hud_.showTranscribing();
  model_.setDictation(AppModel::Dictation::transcribing());
  input.captureEnd = now;
  input.heldSeconds = now - captureStartUptime_;
  input.reason = reason;
  input.target = dictationTarget_;
  input.releaseUptime = releaseUptime_;
  input.microphoneLost = std::exchange(microphoneLost_, std::nullopt);
  queue_.enqueue([weak = weak_from_this(), input = std::move(input)](DictationQueue::Turn turn) -> Task<> {
    auto self = weak.lock();
    if (!self) return [](std::shared_ptr<ZeroingSampleArray> samples) -> Task<> {
      samples->clear();
      co_return;
    }(input.samples);
    return self->turn(input, std::move(turn));
  });
}

void RecordingController::fail(const char* message, const QString& detail, const std::optional<QString>& shownDetail) {
  log_.error("%{public}s: %{public}s", message, text(detail));
  const QString shown = Localizer::tr(message);
  model_.setLastError(text(shown));
  cues_.play(Cue::error);
  if (audio_.isCapturing()) return;
  hud_.showMessage(kFailureSymbol, shown, shownDetail, kFailureSeconds);
  model_.setDictation(AppModel::Dictation::error(text(shown)));
  failureReset_ = scheduler_.after(failureResetSeconds, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || self->model_.dictation().get().kind() != AppModel::Dictation::Kind::error) return;
    if (self->queue_.pendingCount() > 0) {
      self->model_.setDictation(AppModel::Dictation::transcribing());
    } else {
      self->model_.setDictation(resting(self->machine_));
    }
  });
}

void RecordingController::secureInputChanged(const SecureInputMonitor::Blocker& blocker) {
  if (!secureWarningShown_ || !audio_.isCapturing()) return;
  if (!blocker) {
    secureWarningShown_ = false;
    showRecordingPill();
  } else {
    showSecureWarning(blocker);
  }
}

void RecordingController::showSecureWarning(const SecureInputMonitor::Blocker& blocker) {
  hud_.showMessage(kLockSymbol, secureInput_.copy().title(blocker), secureInput_.copy().localize(kKeepsText),
                   std::nullopt);
}

void RecordingController::showRecordingPill() {
  std::optional<Hotkey> handsFree;
  if (captureLatched_ && machine_.isLatched()) handsFree = machine_.settings().hotkey;
  hud_.showRecording([&audio = audio_] { return audio.level(); }, captureStartUptime_, handsFree);
}

void RecordingController::hideHUDIfDone() {
  if (audio_.isCapturing()) return;
  if (queue_.pendingCount() < 2) {
    hud_.hide();
  } else {
    hud_.showTranscribing();
  }
}

void RecordingController::finished(const Outcome& outcome, const std::optional<DictationTimings>& timings) {
  if (onFinished_) onFinished_(outcome, timings);
}

// MARK: the stream

void RecordingController::startStream() {
  std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  streamID_ = id;
  streamReady_ = false;
  streamedSamples_ = 0;
  streamChain_.reset();
  openStream(std::move(id));
  streamTimer_ = scheduler_.every(streamInterval, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->sendStreamAudio();
  });
}

Task<> RecordingController::openStream(std::string id) {
  const auto weak = weak_from_this();
  Engine& engine = engine_;
  const auto opened = co_await engine.beginStream(id);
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
  log_.error("streaming unavailable, will transcribe at the end: %{public}s", opened.error().description());
}

void RecordingController::sendStreamAudio() {
  if (!streamReady_ || !streamID_ || !audio_.isCapturing()) return;
  auto chunk = audio_.takeNewSamples();
  if (!chunk || chunk->count() == 0) return;
  const std::int64_t offset = streamedSamples_;
  streamedSamples_ += chunk->count();
  enqueueAppend(*streamID_, offset, std::move(chunk));
}

void RecordingController::enqueueAppend(const std::string& id, std::int64_t offset,
                                        std::shared_ptr<const ZeroingSamples> chunk) {
  streamChain_ = appendAfter(std::move(streamChain_), engine_, id, offset, std::move(chunk));
}

void RecordingController::cancelStream() {
  streamTimer_.cancel();
  streamChain_.reset();
  if (streamID_) engine_.cancelStream(*streamID_);
  streamID_.reset();
  streamReady_ = false;
}

std::optional<StreamRemainder> RecordingController::takeStreamRemainder(const ZeroingSampleArray& samples) {
  std::optional<StreamRemainder> remainder;
  const auto count = static_cast<std::int64_t>(samples.size());
  if (streamReady_ && streamID_ && count >= streamedSamples_) {
    remainder = StreamRemainder{*streamID_, streamedSamples_,
                                ZeroingSamples::copying(samples.samples().subspan(static_cast<std::size_t>(streamedSamples_))),
                                std::move(streamChain_)};
  }
  streamChain_.reset();
  if (!remainder && streamID_) engine_.cancelStream(*streamID_);
  streamID_.reset();
  streamReady_ = false;
  return remainder;
}

// MARK: the transcription turn

Task<EngineClientResult<TranscriptResult>> RecordingController::transcribe(std::shared_ptr<ZeroingSampleArray> samples,
                                                                          std::optional<StreamRemainder> stream) {
  const auto weak = weak_from_this();
  Engine& engine = engine_;
  if (stream) {
    if (stream->chain) co_await *stream->chain;
    co_await engine.appendStream(stream->id, stream->offset, stream->samples);
    const auto total = static_cast<std::int64_t>(samples->size());
    const double timeout = static_cast<double>(total) / kSampleRate * 0.5 + 30;
    auto finished = co_await engine.finishStream(stream->id, total, timeout);
    if (finished.isOk() || weak.expired()) co_return finished;
    log_.error("stream finish failed (%{public}s); transcribing the whole recording", finished.error().description());
  }
  co_return co_await engine.transcribe(samples->samples());
}

Task<> RecordingController::turn(TurnInput input, DictationQueue::Turn turn) {
  if (input.microphoneLost) {
    co_await lostMicrophoneTurn(std::move(input), std::move(turn));
    co_return;
  }
  const auto weak = weak_from_this();
  auto result = co_await transcribe(input.samples, std::move(input.stream));
  input.samples->clear();
  if (weak.expired()) co_return;
  if (!result.isOk()) {
    co_await failedTurn(std::move(input), std::move(turn), result.error());
    co_return;
  }
  const double t = scheduler_.now();
  input.timings.transcribeMs = (t - input.captureEnd) * 1000;
  input.timings.engineMs = result.value().totalMs();
  if (turn.previous) co_await *turn.previous;
  if (weak.expired()) co_return;
  if (turn.generation != queue_.generation()) co_return;
  if (co_await taskCancelled()) co_return;
  if (input.live && input.live->task && !input.live->task->done()) {
    co_await *input.live->task;
    if (weak.expired() || turn.generation != queue_.generation()) co_return;
    if (co_await taskCancelled()) co_return;
  }
  co_await handleResult(std::move(input), std::move(turn), std::move(result).value(), t);
}

Task<> RecordingController::failedTurn(TurnInput input, DictationQueue::Turn turn, EngineClientError error) {
  const auto weak = weak_from_this();
  if (turn.previous) co_await *turn.previous;
  if (weak.expired() || turn.generation != queue_.generation()) co_return;
  const QString description = QString::fromStdString(error.description());
  if (input.live && input.live->task && !input.live->task->done()) {
    co_await *input.live->task;
    if (weak.expired()) co_return;
  }
  if (input.live && !input.live->text.typed.isEmpty()) {
    remember(input.live->text.typed);
    fail(kRestNotRecognised, description);
  } else {
    // The recording was never recognised: the engine failed to answer twice, or was not ours.
    fail(error.isConnectionFailure() ? kEngineUnavailable : kNotRecognised, description);
  }
  finished(Outcome::failed(description), input.timings);
}

// What was heard before the microphone stopped goes to the menu, not to the app: typed, it
// would read as the whole dictation.
Task<> RecordingController::lostMicrophoneTurn(TurnInput input, DictationQueue::Turn turn) {
  const auto weak = weak_from_this();
  QString heard;
  if (input.samples->size() > 0) {
    auto result = co_await transcribe(input.samples, std::move(input.stream));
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
    fail(kMicrophoneUnavailable, detail);
  } else {
    remember(heard);
    fail(kMicrophoneUnavailable, detail, Localizer::tr(kKeepsText));
  }
  finished(Outcome::failed(QStringLiteral("microphone lost")), input.timings);
}

// MARK: the result

Task<> RecordingController::handleResult(TurnInput input, DictationQueue::Turn turn, TranscriptResult result,
                                         double t) {
  const auto weak = weak_from_this();
  const QString text = QString::fromStdString(result.text()).trimmed();
  const bool liveTyped = input.live && !input.live->text.typed.isEmpty();
  if (text.isEmpty() && !liveTyped) {
    noSpeech(input.heldSeconds, input.peakDBFS, input.microphone);
    finished(Outcome::noSpeech(), input.timings);
    co_return;
  }
  const bool notified = noSpeechStreak_.notified;
  noSpeechStreak_.clear();
  if (notified) withdrawMicrophoneNotice();
  remember(text.isEmpty() ? input.live->text.typed : text);
  const bool afterMaxLength = input.reason == Machine::FinishReason::maxLength && !input.wasLatched;
  // Each await in a statement of its own: GCC 12 miscompiles an await inside ?: or ||.
  Outcome outcome = Outcome::noSpeech();
  if (liveTyped) {
    outcome = co_await finishLive(input.live, text, input.target);
  } else {
    outcome = co_await insert(text, input.target, afterMaxLength, false);
  }
  if (weak.expired() || turn.generation != queue_.generation()) co_return;
  const double now = scheduler_.now();
  input.timings.insertMs = (now - t) * 1000;
  input.timings.releaseToTypedMs = (now - input.releaseUptime) * 1000;
  log_.info("dictation of %{public}.*f s: tail %{public}ld ms, transcription %{public}ld ms (engine %{public}ld ms), "
            "insertion %{public}ld ms; %{public}ld ms from the release",
            1, input.timings.audioSeconds, std::lround(input.timings.tailMs), std::lround(input.timings.transcribeMs),
            std::lround(input.timings.engineMs), std::lround(input.timings.insertMs),
            std::lround(input.timings.releaseToTypedMs));
  model_.setLastTimings(input.timings);
  finished(outcome, input.timings);
}

Task<RecordingController::Outcome> RecordingController::insert(QString text, std::function<bool()> target,
                                                               bool afterMaxLength, bool continuing) {
  const auto weak = weak_from_this();
  const QuorvelConfig config = config_.get();
  const std::optional<std::string> front = frontApp_.identifier();
  const bool paste = TextInserter::pastes(config, front);
  const QString inserted = continuing ? text : autoSpace_.apply(text, front, scheduler_.now(), config.autoSpace);
  InsertOptions options;
  options.target = std::move(target);
  options.modifierWait = afterMaxLength ? kModifierWaitAfterMaxLength : kModifierWait;
  options.terminal = SecureInputClassifier::kind(front, true, std::nullopt) == SecureInputKind::terminal;
  options.keepWaiting = [weak] {
    auto self = weak.lock();
    return self && self->audio_.isCapturing();
  };
  options.allowedHeld = [weak]() -> std::uint64_t {
    auto self = weak.lock();
    return self && self->audio_.isCapturing() ? self->hotkeyFlag() : 0;
  };
  const auto result = co_await inserter_.insert(inserted, paste, std::move(options));
  if (weak.expired()) co_return Outcome::failed(QStringLiteral("stopped"));
  switch (result.kind) {
    case TextInserter::Outcome::typed:
    case TextInserter::Outcome::pasted:
      autoSpace_.record(front, scheduler_.now());
      hideHUDIfDone();
      co_return paste ? Outcome::pasted(inserted) : Outcome::typed(inserted);
    case TextInserter::Outcome::secureInput: {
      const auto blocker = secureInput_.check();
      if (!audio_.isCapturing()) {
        hud_.showMessage(kLockSymbol, secureInput_.copy().notTyped(blocker), std::nullopt, kMessageSeconds);
      }
      cues_.play(Cue::error);
      secureInput_.textKept(true);
      co_return Outcome::secureInput(text);
    }
    case TextInserter::Outcome::targetMismatch:
      hideHUDIfDone();
      log_.error("the focused window changed before typing; nothing typed");
      co_return Outcome::targetMismatch(text);
    case TextInserter::Outcome::modifiersHeld:
      // Not over a new recording's pill: the message would end its meter for good.
      if (!audio_.isCapturing()) hud_.showMessage(QStringLiteral("keyboard"), Localizer::tr(kHeldKeys), std::nullopt, kHeldKeysSeconds);
      cues_.play(Cue::error);
      co_return Outcome::modifiersHeld(text);
    case TextInserter::Outcome::empty:
      hideHUDIfDone();
      co_return Outcome::noSpeech();
    case TextInserter::Outcome::failed:
      log_.error("typing failed (%{public}s); the text is in the menu", result.error);
      if (!audio_.isCapturing()) hud_.showMessage(kFailureSymbol, Localizer::tr(kNotTyped), std::nullopt, kMessageSeconds);
      cues_.play(Cue::error);
      co_return Outcome::failed(QString::fromStdString(result.error));
  }
  co_return Outcome::noSpeech();
}

void RecordingController::remember(const QString& text) {
  model_.setLastTranscript(text.toStdString());
  transcriptExpiry_.cancel();
  const double minutes = config_.get().keepLastTranscriptMinutes;
  if (!(minutes > 0)) {
    model_.setLastTranscript(std::nullopt);
    return;
  }
  transcriptExpiry_ = scheduler_.after(minutes * 60, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->model_.setLastTranscript(std::nullopt);
  });
}

void RecordingController::withdrawMicrophoneNotice() {
  microphoneNotifier_.remove();
  silencePosted_ = false;
}

void RecordingController::noSpeech(double heldSeconds, double peakDBFS,
                                   const std::optional<MicrophoneSelection>& microphone) {
  const auto view = viewOf(microphone);
  const auto notice = NoSpeechNotice::choose(heldSeconds, peakDBFS, view);
  const auto answer = noSpeechStreak_.empty(heldSeconds, wallClock_(), MicrophoneKey::of(view));
  const char* why = !notice ? "short hold" : notice->kind == NoSpeechNotice::soundWithoutSpeech ? "sound without speech" : "silence";
  log_.info("no speech after %{public}.*f s, peak %{public}ld dBFS: %{public}s; %{public}ld in a row", 1, heldSeconds,
            static_cast<std::int64_t>(std::lround(peakDBFS)), why, static_cast<std::int64_t>(noSpeechStreak_.count));
  // Sound heard again: the microphone is no longer sending silence, whatever was said.
  const bool silenceDisproved = notice && notice->kind == NoSpeechNotice::soundWithoutSpeech && silencePosted_;
  if (answer.withdraw || silenceDisproved) withdrawMicrophoneNotice();
  if (notice) {
    if (answer.notify) {
      microphoneNotifier_.post(microphoneCopy_.notificationTitle(*notice), microphoneCopy_.localize(notificationBody(*notice)));
      silencePosted_ = notice->kind == NoSpeechNotice::silence;
    }
    if (answer.warn && !audio_.isCapturing()) {
      const QString title = microphoneCopy_.title(*notice);
      if (notice->kind == NoSpeechNotice::soundWithoutSpeech) {
        hud_.showMessage(QStringLiteral("waveform"), title, std::nullopt, kMessageSeconds);
      } else {
        const char* detail = notice->suggestBuiltIn ? "Switch to the built-in microphone: Settings → Recording"
                                                    : "Check the microphone in the macOS settings";
        hud_.showMessage(QStringLiteral("mic.slash.fill"), title, microphoneCopy_.localize(detail), kMessageSeconds);
        model_.setLastError(title.toStdString());
      }
      cues_.play(Cue::error);
      return;
    }
  }
  hideHUDIfDone();
}

// MARK: live text

void RecordingController::startLive() {
  liveTimer_.cancel();
  live_.reset();
  if (!config_.get().liveText || !streamID_) return;
  live_ = std::make_shared<LiveSession>(*streamID_, dictationTarget_, focus_.current(), frontApp_, focus_);
  liveTimer_ = scheduler_.every(liveInterval, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->pollLive();
  });
}

void RecordingController::pollLive() {
  const QuorvelConfig& config = config_.get();
  if (!live_ || (live_->task && !live_->task->done()) || live_->text.stopped) return;
  if (!machine_.isLatchedKeyUp() || !streamReady_ || streamID_ != live_->streamID) return;
  if (!config.liveText || TextInserter::pastes(config, frontApp_.identifier())) return;
  if (scheduler_.now() - captureStartUptime_ < config.liveTextAfterSeconds) return;
  if (queue_.pendingCount() > 0 || secureWarningShown_) return;
  live_->task = runPoll(live_);
}

Task<> RecordingController::runPoll(std::shared_ptr<LiveSession> live) {
  const auto weak = weak_from_this();
  Engine& engine = engine_;
  const auto committed = co_await engine.streamProgress(live->streamID);
  if (!committed.isOk()) {
    live->text.stopped = true;
    if (!weak.expired()) {
      log_.error("live text: no progress from the engine (%{public}s); stopped for this dictation",
                 committed.error().description());
    }
  } else if (!weak.expired() && live_ == live && machine_.isLatchedKeyUp()) {
    co_await typeLive(live, QString::fromStdString(committed.value()));
  }
  live->task.reset();
}

Task<> RecordingController::typeLive(std::shared_ptr<LiveSession> live, QString committed) {
  const auto weak = weak_from_this();
  const auto next = live->text.next(committed);
  if (!next) {
    if (live->text.diverged) log_.error("live text: the committed text changed; the end types the rest");
    co_return;
  }
  const std::optional<std::string> front = frontApp_.identifier();
  const std::optional<std::int32_t> frontProcess = frontApp_.processID();
  if (const auto place = live->place(); place != LiveSession::Place::ok) {
    live->text.stopped = true;
    log_.info("live text: %{public}s; stopped", LiveSession::describe(place));
    co_return;
  }
  const QuorvelConfig config = config_.get();
  const QString handed =
      live->text.typed.isEmpty() ? autoSpace_.apply(*next, front, scheduler_.now(), config.autoSpace) : *next;
  InsertOptions options;
  options.target = [live] { return live->onTarget(); };
  options.modifierWait = kLiveModifierWait;
  const auto result = co_await inserter_.insert(handed, false, std::move(options));
  if (weak.expired()) co_return;
  const QString part = LiveText::part(*next, inserter_.lastTyped(), handed);
  if (!part.isEmpty()) {
    live->text.typed += part;
    if (!live->app) live->app = frontProcess;
    autoSpace_.record(front, scheduler_.now());
  }
  if (result.kind == TextInserter::Outcome::secureInput || result.kind == TextInserter::Outcome::targetMismatch) {
    live->text.stopped = true;
    log_.info("live text: typing is blocked; the end keeps the rest");
  } else if (result.kind == TextInserter::Outcome::failed) {
    // What was typed is counted: the next piece, or the end, goes on from there.
    log_.error("live text: typing failed (%{public}s)", result.error);
  }
}

Task<RecordingController::Outcome> RecordingController::finishLive(std::shared_ptr<LiveSession> live, QString text,
                                                                   std::function<bool()> target) {
  const auto rest = live->text.remainder(text);
  const auto place = live->place();
  const bool restToType = !trimmedBlanks(rest.text).isEmpty();
  if (!rest.consistent && restToType) {
    // What was typed cannot be taken back: typing the rest after it would garble the text.
    log_.error("live text: the finished transcript does not begin with the typed part; the rest is kept in the menu");
    if (!audio_.isCapturing()) hud_.showMessage(kFailureSymbol, Localizer::tr(kTextChanged), std::nullopt, kMessageSeconds);
    cues_.play(Cue::error);
    co_return Outcome::targetMismatch(text);
  }
  if (place != LiveSession::Place::ok && restToType) {
    const bool otherApp = place == LiveSession::Place::otherApp;
    log_.error("live text: the focus moved (%{public}s) by the end; the rest is kept in the menu",
               otherApp ? "another app" : "another element");
    if (!audio_.isCapturing()) {
      hud_.showMessage(QStringLiteral("macwindow"), Localizer::tr(otherApp ? kOtherWindow : kOtherField), std::nullopt,
                       kMessageSeconds);
    }
    cues_.play(Cue::error);
    co_return Outcome::targetMismatch(text);
  }
  if (restToType) {
    auto check = [live, target] { return (!target || target()) && live->place() == LiveSession::Place::ok; };
    const Outcome outcome = co_await insert(rest.text, std::move(check), false, true);
    co_return outcome.kind == Outcome::Kind::typed ? Outcome::typed(text) : outcome;
  }
  hideHUDIfDone();
  co_return Outcome::typed(text);
}

}  // namespace quorvel
