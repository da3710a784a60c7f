#include "app/dictation/recording_controller.h"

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
#include "app/dictation/hotkey_monitor.h"
#include "app/dictation/dictation_hud.h"
#include "app/dictation/key_state.h"
#include "app/dictation/log_categories.h"
#include "platform/base/modifier_keys.h"
#include "app/dictation/no_speech_notice.h"
#include "app/dictation/recording_copy.h"
#include "app/dictation/secure_input_classifier.h"
#include "app/dictation/text_inserter.h"
#include "app/state/app_model.h"
#include "app/state/permissions.h"
#include "app/support/localizer.h"
#include "app/support/notification_posting.h"

namespace quorvel {
namespace {

using Machine = HotkeyStateMachine;
using Cue = Cues::Cue;
using Copy = RecordingCopy;

constexpr double kSampleRate = 16000;
constexpr double kModifierWait = 2;
constexpr double kModifierWaitAfterMaxLength = 120;
constexpr int kWatchdogMisses = 3;
// The watchdog's made-up release: no modifier down (the machine reads no other bit).
constexpr std::uint64_t kNoModifierFlags = 0;

// What the status shows with no dictation under way: idle, or paused while the hotkey is off.
AppModel::Dictation resting(const Machine& machine) {
  return machine.enabled() ? AppModel::Dictation::idle() : AppModel::Dictation::paused();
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
      hotkeys_(environment.hotkeys),
      secureInput_(environment.secureInput),
      notices_(environment.microphoneNotifier, environment.wallClock ? std::move(environment.wallClock) : systemSeconds),
      queue_(environment.scheduler),
      stream_(std::make_shared<EngineStream>(scheduler_, engine_, audio_)),
      live_(std::make_shared<LiveTyping>(LiveTyping::Environment{.scheduler = scheduler_,
                                                                 .config = config_,
                                                                 .engine = engine_,
                                                                 .inserter = inserter_,
                                                                 .frontApp = frontApp_,
                                                                 .focus = focus_,
                                                                 .autoSpace = autoSpace_,
                                                                 .machine = machine_,
                                                                 .focusLeft = [this](bool otherApp) {
                                                                   liveTextStopped(otherApp);
                                                                 }})),
      log_(kLogDictation) {}

RecordingController::~RecordingController() = default;

void RecordingController::start() {
  std::weak_ptr<RecordingController> weak = weak_from_this();
  audio_.setOnSelectionChange([weak](const MicrophoneSelection& selection) {
    auto self = weak.lock();
    if (!self) return;
    if (self->onMicrophoneChange_) self->onMicrophoneChange_(selection);
    self->notices_.microphoneChanged(selection);
  });
  audio_.setOnInterruption([weak](const AudioError& error) {
    if (auto self = weak.lock()) self->microphoneLost(error);
  });
  applyConfig();
  // On a later turn: the store publishes from inside its own work.
  configWatch_ = config_.subscribe([weak, &scheduler = scheduler_](const QuorvelConfig&) {
    scheduler.post([weak] {
      if (auto self = weak.lock()) self->applyConfig();
    });
  });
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
  if (hotkeyChanged) leaveOldHotkey();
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
  hotkeys_.guardLoneTap(config.hotkey.keyCode());
}

void RecordingController::leaveOldHotkey() {
  const bool holding = std::holds_alternative<Machine::Holding>(machine_.phase());
  if ((holding && machine_.fromLatched()) || (!holding && machine_.isLatched())) {
    releaseUptime_ = scheduler_.now();
    perform(Machine::FinishCapture{Machine::FinishReason::released});
  } else if (holding || std::holds_alternative<Machine::Armed>(machine_.phase())) {
    perform(Machine::CancelCapture{Machine::CancelReason::otherModifier});
  }
}

void RecordingController::setDictationEnabled(bool enabled) {
  if (enabled == machine_.enabled()) return;
  machine_.setEnabled(enabled);
  showPause(model_, enabled);
}

void RecordingController::showPause(AppModel& model, bool enabled) {
  using Kind = AppModel::Dictation::Kind;
  const Kind kind = model.dictation().get().kind();
  if (!enabled && (kind == Kind::idle || kind == Kind::error)) model.setDictation(AppModel::Dictation::paused());
  if (enabled && kind == Kind::paused) model.setDictation(AppModel::Dictation::idle());
}

void RecordingController::handleFlags(std::uint64_t flags, std::uint16_t keyCode, double time) {
  const auto* latched = std::get_if<Machine::Latched>(&machine_.phase());
  const bool latchingPressHeld = latched != nullptr && latched->pressed.has_value();
  const bool pausedPress = !machine_.enabled() && std::holds_alternative<Machine::Idle>(machine_.phase()) &&
                           machine_.pressesHotkeyAlone(flags, keyCode);
  const auto action = machine_.handleFlags(flags, keyCode, time);
  // The press does nothing while paused: say why, or the app seems broken.
  if (pausedPress) show(Copy::paused());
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
  live_->cancel();
  stream_->cancelStream();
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
    if (auto self = weak.lock()) self->deadlineReached();
  });
}

// However late the timer ran, the events stamped before the deadline decide first (a second
// tap, a press in the tail); those may move the deadline, maybe to one that has passed too.
void RecordingController::deadlineReached() {
  for (auto deadline = machine_.nextDeadline(); deadline;) {
    hotkeys_.deliverEarlierThan(*deadline);
    const auto moved = machine_.nextDeadline();
    if (moved == deadline) {
      if (auto action = machine_.tick(scheduler_.now())) perform(*action);
      break;
    }
    if (!moved || *moved > scheduler_.now()) break;
    deadline = moved;
  }
  scheduleTick();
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
    if (self->watchdogMisses_ < kWatchdogMisses) return;
    // A release only read late is no missed one: its own time decides the hold's length.
    self->hotkeys_.deliverEarlierThan(self->scheduler_.now());
    if (self->machine_.isHolding()) {
      self->log_.error("hotkey release was missed; treating it as released");
      self->handleFlags(kNoModifierFlags, hotkey.keyCode(), self->scheduler_.now());
    }
  });
}

// MARK: the capture

std::function<bool()> RecordingController::sameFieldAsNow() const {
  // Shared by every copy of the check (the turn's, live text's), so what one learns all know.
  auto element = std::make_shared<std::optional<FocusedElement>>(focus_.current());
  return [&front = frontApp_, &focus = focus_, app = frontApp_.processID(), element, extra = insertionTarget_] {
    if (front.processID() != app) return false;
    if (*element) {
      const auto now = focus.current();
      if (!now || !(*element)->sameField(*now)) return false;
      // The app's report of its field may come after the press: from then on it tells.
      if (!(*element)->accessible && now->accessible) *element = now;
    }
    return !extra || extra();
  };
}

void RecordingController::startCapture() {
  dictationTarget_ = sameFieldAsNow();
  if (!ensurePermissions()) {
    const auto& lastError = model_.lastError().get();
    finished(Outcome::failed(lastError ? QString::fromStdString(*lastError) : QStringLiteral("permission missing")),
             std::nullopt);
    refuseStart();
    return;
  }
  if (const auto error = audio_.start()) {
    fail(Copy::microphoneUnavailable, error->localizedDescription());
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
  stream_->startStream();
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
      fail(Copy::accessibilityNeeded);
      break;
    case Permissions::Microphone::notDetermined:
      model_.requestMicrophoneAccess();
      return false;
    default:
      fail(Copy::microphoneNeeded);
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
  // Hands-free text goes where the focus is at the latch.
  dictationTarget_ = sameFieldAsNow();
  startLive();
}

void RecordingController::unlatch() {
  captureLatched_ = false;
  liveTimer_.cancel();
  if (!secureWarningShown_) showRecordingPill();
  log_.info("hands-free off: the key was held");
}

void RecordingController::finishCapture(Machine::FinishReason reason) {
  TurnInput input;
  input.live = live_->take();
  input.wasLatched = captureLatched_;
  liveTimer_.cancel();
  input.samples = std::make_shared<ZeroingSampleArray>(audio_.stop());
  input.stream = stream_->takeStreamRemainder(*input.samples);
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
  show(Copy::failure(shown, shownDetail));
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
  show(Copy::secureWarning(secureInput_.copy(), blocker));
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

void RecordingController::show(const RecordingCopy::Message& message) {
  hud_.showMessage(message.symbol, message.text, message.detail, message.seconds);
}

// Not over a new recording's pill: the message would end its meter for good.
void RecordingController::warn(const RecordingCopy::Message& message) {
  if (!audio_.isCapturing()) show(message);
  cues_.play(Cue::error);
}

void RecordingController::finished(const Outcome& outcome, const std::optional<DictationTimings>& timings) {
  // Text that reached the app shows that whatever failed before works again.
  if (outcome.kind == Outcome::Kind::typed || outcome.kind == Outcome::Kind::pasted) model_.setLastError(std::nullopt);
  if (onFinished_) onFinished_(outcome, timings);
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
    fail(Copy::restNotRecognised, description);
  } else {
    // The recording was never recognised: the engine failed to answer twice, or was not ours.
    fail(error.isConnectionFailure() ? Copy::engineUnavailable : Copy::notRecognised, description);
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
    fail(Copy::microphoneUnavailable, detail);
  } else {
    remember(heard);
    fail(Copy::microphoneUnavailable, detail, Localizer::tr(Copy::keepsText));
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
  notices_.textHeard();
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
  // The user waits for the last key, not for the app in front to catch up on it or for the
  // clipboard to come back; a result that typed nothing ends now.
  const auto lastKey = inserter_.lastKeySent();
  const double typedAt = lastKey && *lastKey >= t ? *lastKey : scheduler_.now();
  input.timings.insertMs = (typedAt - t) * 1000;
  input.timings.releaseToTypedMs = (typedAt - input.releaseUptime) * 1000;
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
  options.terminal = SecureInputClassifier::kind(front, true, frontApp_.windowClass()) == SecureInputKind::terminal;
  options.keepWaiting = [weak] {
    auto self = weak.lock();
    return self && self->audio_.isCapturing();
  };
  const std::optional<std::int32_t> frontProcess = frontApp_.processID();
  // A stop is told when typing stops, not once the app in front has worked through the keys
  // already sent.
  std::optional<Outcome> told;
  options.stopped = [weak, &told, text, inserted, paste, front, frontProcess](const TextInserter::Outcome& result) {
    if (auto self = weak.lock()) told = self->settle(result, text, inserted, paste, front, frontProcess);
  };
  const auto result = co_await inserter_.insert(inserted, paste, std::move(options));
  if (weak.expired()) co_return Outcome::failed(QStringLiteral("stopped"));
  if (told) co_return *told;
  co_return settle(result, text, inserted, paste, front, frontProcess);
}

RecordingController::Outcome RecordingController::settle(const InsertOutcome& result, const QString& text,
                                                         const QString& inserted, bool paste,
                                                         const std::optional<std::string>& front,
                                                         std::optional<std::int32_t> frontProcess) {
  // Each message of a run cut part-way also says how far it got.
  const auto partWay = [&](RecordingCopy::Message message) {
    message.detail = untypedRest(inserted);
    return message;
  };
  switch (result.kind) {
    case TextInserter::Outcome::typed:
    case TextInserter::Outcome::pasted:
      autoSpace_.record(front, scheduler_.now());
      hideHUDIfDone();
      return paste ? Outcome::pasted(inserted) : Outcome::typed(inserted);
    case TextInserter::Outcome::secureInput: {
      const auto blocker = secureInput_.check();
      warn(partWay(Copy::secureNotTyped(secureInput_.copy(), blocker)));
      secureInput_.textKept(true);
      return Outcome::secureInput(text);
    }
    case TextInserter::Outcome::targetMismatch:
      if (inserter_.lastTyped().isEmpty()) {
        log_.error("the focused window changed before typing; nothing typed");
        warn(Copy::targetChanged());
      } else {
        const bool otherApp = frontApp_.processID() != frontProcess;
        log_.error("the focus moved (%{public}s) part-way through the text; the rest is in the menu",
                   otherApp ? "another app" : "another element");
        warn(partWay(Copy::focusMoved(otherApp)));
      }
      return Outcome::targetMismatch(text);
    case TextInserter::Outcome::modifiersHeld:
      // Not over a new recording's pill: the message would end its meter for good.
      warn(partWay(Copy::heldKeys()));
      return Outcome::modifiersHeld(text);
    case TextInserter::Outcome::empty:
      hideHUDIfDone();
      return Outcome::noSpeech();
    case TextInserter::Outcome::failed:
      log_.error("typing failed (%{public}s); the text is in the menu", result.error);
      warn(partWay(Copy::notTyped()));
      return Outcome::failed(QString::fromStdString(result.error));
  }
  return Outcome::noSpeech();
}

// Pasting the whole transcript would repeat what is in the field already: the menu offers what
// typing did not reach as well.
std::optional<QString> RecordingController::untypedRest(const QString& inserted) {
  const QString clean = TextInserter::sanitized(inserted);
  const qsizetype typed = inserter_.lastTyped().size();
  if (typed == 0 || typed >= clean.size()) return std::nullopt;
  return offerRest(clean.mid(typed), clean);
}

QString RecordingController::offerRest(const QString& rest, const QString& text) {
  const auto& whole = model_.lastTranscript().get();
  if (whole) model_.setUntypedRest(rest.toStdString());
  const auto total = static_cast<qsizetype>((whole ? QString::fromStdString(*whole) : text).toUcs4().size());
  return Copy::typedPart(total - static_cast<qsizetype>(rest.toUcs4().size()), total);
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

void RecordingController::noSpeech(double heldSeconds, double peakDBFS,
                                   const std::optional<MicrophoneSelection>& microphone) {
  const auto notice = notices_.noSpeech(heldSeconds, peakDBFS, microphone);
  if (notice && !audio_.isCapturing()) {
    const auto message = Copy::noSpeech(*notice, notices_.microphoneCopy());
    show(message);
    if (notice->kind == NoSpeechNotice::silence) model_.setLastError(message.text.toStdString());
    cues_.play(Cue::error);
    return;
  }
  hideHUDIfDone();
}

// MARK: live text

void RecordingController::startLive() {
  liveTimer_.cancel();
  if (!live_->start(stream_->streamID(), dictationTarget_)) return;
  liveTimer_ = scheduler_.every(liveInterval, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->pollLive();
  });
}

// The live session asks further: nothing in flight, not stopped, typing rather than pasting.
void RecordingController::pollLive() {
  const LiveSession* live = live_->session();
  if (!live || !machine_.isLatchedKeyUp() || !stream_->streamReady() || stream_->streamID() != live->streamID) return;
  if (scheduler_.now() - captureStartUptime_ < config_.get().liveTextAfterSeconds) return;
  if (queue_.pendingCount() > 0 || secureWarningShown_) return;
  live_->poll();
}

// The user may speak on for minutes: the pill says at once that nothing more is typed, in place
// of the hands-free pill, until the recording ends.
void RecordingController::liveTextStopped(bool otherApp) {
  if (!audio_.isCapturing()) return;  // the end says it
  show(Copy::liveTextStopped(otherApp));
  cues_.play(Cue::error);
}

Task<RecordingController::Outcome> RecordingController::finishLive(std::shared_ptr<LiveSession> live, QString text,
                                                                   std::function<bool()> target) {
  const auto rest = live->text.remainder(text);
  const auto place = live->place();
  const bool restToType = !trimmedBlanks(rest.text).isEmpty();
  if (!rest.consistent && restToType) {
    // What was typed cannot be taken back: typing the rest after it would garble the text.
    log_.error("live text: the finished transcript does not begin with the typed part; the rest is kept in the menu");
    warn(Copy::textChanged());
    co_return Outcome::targetMismatch(text);
  }
  if (place != LiveSession::Place::ok && restToType) {
    const bool otherApp = place == LiveSession::Place::otherApp;
    log_.error("live text: the focus moved (%{public}s) by the end; the rest is kept in the menu",
               otherApp ? "another app" : "another element");
    auto message = Copy::focusMoved(otherApp);
    message.detail = offerRest(rest.text, text);
    warn(message);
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
