/*
 * Hotkey flag events go to the state machine, and the actions it returns (start, resume, latch,
 * restart, finish, cancel) are carried out here. After each event a single tick timer is re-armed
 * for the machine's next deadline. A capture starts the microphone and the engine stream and shows
 * the pill. On finish it bundles the samples, the stream's remainder, the live text, the timings
 * and the target check into one input and enqueues it on the turns. Latching starts live text,
 * polled every `liveInterval` seconds. The callbacks set up in `start` hold only weak references,
 * so the controller must be made through `create`.
 */
#include "app/dictation/recording_controller.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <variant>

#include "app/audio/audio_source.h"
#include "app/dictation/cues.h"
#include "app/dictation/focus_probe.h"
#include "app/dictation/front_app.h"
#include "app/dictation/hotkey_monitor.h"
#include "app/dictation/dictation_hud.h"
#include "app/dictation/log_categories.h"
#include "app/dictation/recording_copy.h"
#include "app/state/app_model.h"
#include "app/state/permissions.h"
#include "shared/audio_cap.h"

namespace quorvel {
namespace {

using Machine = HotkeyStateMachine;
using Cue = Cues::Cue;
using Copy = RecordingCopy;

// Wall-clock seconds since the epoch; this is the delivery's clock when the environment gives
// none.
double systemSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// `start` must run only after the shared_ptr owns the object: `weak_from_this` is empty before
// then, and every callback would find no controller.
std::shared_ptr<RecordingController> RecordingController::create(Environment environment) {
  std::shared_ptr<RecordingController> controller(new RecordingController(std::move(environment)));
  controller->start();
  return controller;
}

// Members are built in the header's declaration order. `machine_` comes before the watchdog and
// feedback, `queue_` before feedback, and `delivery_` before `turns_` and `live_`, so each
// reference and `*delivery_` passed here already exists. The watchdog's release callback goes
// through `handleFlags`, like a real key event.
RecordingController::RecordingController(Environment environment)
    : scheduler_(environment.scheduler),
      model_(environment.model),
      config_(environment.config),
      hud_(environment.hud),
      cues_(environment.cues),
      audio_(environment.audio),
      frontApp_(environment.frontApp),
      focus_(environment.focus),
      hotkeys_(environment.hotkeys),
      secureInput_(environment.secureInput),
      releaseWatchdog_({.scheduler = scheduler_,
                        .machine = machine_,
                        .keys = environment.keys,
                        .hotkeys = hotkeys_,
                        .release = [this](std::uint64_t flags, std::uint16_t keyCode,
                                          double time) { handleFlags(flags, keyCode, time); }}),
      queue_(scheduler_),
      feedback_({.scheduler = scheduler_,
                 .model = model_,
                 .hud = hud_,
                 .cues = cues_,
                 .audio = audio_,
                 .queue = queue_,
                 .machine = machine_}),
      delivery_(std::make_shared<TranscriptDelivery>(TranscriptDelivery::Environment{
          .scheduler = scheduler_,
          .model = model_,
          .config = config_,
          .inserter = environment.inserter,
          .audio = audio_,
          .frontApp = frontApp_,
          .secureInput = secureInput_,
          .cues = cues_,
          .feedback = feedback_,
          .microphoneNotifier = environment.microphoneNotifier,
          .wallClock = environment.wallClock ? std::move(environment.wallClock) : systemSeconds})),
      turns_(std::make_shared<TranscriptionTurns>(TranscriptionTurns::Environment{.scheduler = scheduler_,
                                                                                  .model = model_,
                                                                                  .engine = environment.engine,
                                                                                  .inserter = environment.inserter,
                                                                                  .queue = queue_,
                                                                                  .feedback = feedback_,
                                                                                  .delivery = *delivery_})),
      stream_(std::make_shared<EngineStream>(scheduler_, environment.engine, audio_)),
      live_(std::make_shared<LiveTyping>(LiveTyping::Environment{.scheduler = scheduler_,
                                                                 .config = config_,
                                                                 .engine = environment.engine,
                                                                 .inserter = environment.inserter,
                                                                 .frontApp = frontApp_,
                                                                 .focus = focus_,
                                                                 .autoSpace = delivery_->autoSpace(),
                                                                 .machine = machine_,
                                                                 .focusLeft = [this](bool otherApp) {
                                                                   // Live typing reports here when the focus leaves;
                                                                   // the recording itself goes on.
                                                                   liveTextStopped(otherApp);
                                                                 }})),
      log_(kLogDictation) {}

RecordingController::~RecordingController() = default;

void RecordingController::start() {
  std::weak_ptr<RecordingController> weak = weak_from_this();
  // The app's hook sees each selection first, then the delivery.
  audio_.setOnSelectionChange([weak](const MicrophoneSelection& selection) {
    auto self = weak.lock();
    if (!self) return;
    if (self->onMicrophoneChange_) self->onMicrophoneChange_(selection);
    self->delivery_->microphoneChanged(selection);
  });
  // An interruption ends the capture early through `microphoneLost`.
  audio_.setOnInterruption([weak](const AudioError& error) {
    if (auto self = weak.lock()) self->microphoneLost(error);
  });
  // Applied once before subscribing, so the current settings take effect at once.
  applyConfig();
  // On a later turn: the store publishes from inside its own work.
  configWatch_ = config_.subscribe([weak, &scheduler = scheduler_](const QuorvelConfig&) {
    scheduler.post([weak] {
      if (auto self = weak.lock()) self->applyConfig();
    });
  });
  // Once the queue empties while the model still shows transcribing, the feedback rests; any other
  // state is left alone.
  queue_.setOnIdle([weak] {
    auto self = weak.lock();
    if (!self || self->model_.dictation().get().kind() != AppModel::Dictation::Kind::transcribing) return;
    self->feedback_.rest();
  });
  secureInputWatch_ = secureInput_.subscribe([weak](const SecureInputMonitor::Blocker& blocker) {
    if (auto self = weak.lock()) self->secureInputChanged(blocker);
  });
}

// MARK: settings and events

void RecordingController::applyConfig() {
  // The record is copied, so the whole call reads one version of the settings.
  const QuorvelConfig config = config_.get();
  const auto settings = Machine::Settings::from(config);
  // Compared before `setSettings`, because the old settings are gone after it.
  const bool hotkeyChanged = settings.hotkey != machine_.settings().hotkey;
  // Read before `leaveOldHotkey`, whose actions may move the phase.
  const bool inTail = std::holds_alternative<Machine::Tail>(machine_.phase());
  // The old capture is ended while the machine still holds the old hotkey.
  if (hotkeyChanged) leaveOldHotkey();
  machine_.setSettings(settings);
  // In the tail the machine is left as it is; otherwise it starts over with no modifiers held, and
  // the tick is re-armed.
  if (hotkeyChanged && !inTail) {
    machine_.reset(0);
    scheduleTick();
  }
  // A settings change may itself produce an action, which is performed like one coming from an
  // event.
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

// A hold that came from a latch, or a latch not being held, is finished and transcribed, stamped
// as released now. A plain hold or an armed tap is cancelled as `otherModifier`. Any other phase
// is untouched.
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
  // Setting the same value again does nothing.
  if (enabled == machine_.enabled()) return;
  machine_.setEnabled(enabled);
  showPause(model_, enabled);
}

// Only idle or error turn into paused, and only paused turns back into idle. Recording and
// transcribing are left as shown, so turning dictation off mid-recording still shows recording
// until its end.
void RecordingController::showPause(AppModel& model, bool enabled) {
  using Kind = AppModel::Dictation::Kind;
  const Kind kind = model.dictation().get().kind();
  if (!enabled && (kind == Kind::idle || kind == Kind::error)) model.setDictation(AppModel::Dictation::paused());
  if (enabled && kind == Kind::paused) model.setDictation(AppModel::Dictation::idle());
}

void RecordingController::handleFlags(std::uint64_t flags, std::uint16_t keyCode, double time) {
  // These facts are read before `handleFlags`, which moves the phase on.
  const auto* latched = std::get_if<Machine::Latched>(&machine_.phase());
  const bool latchingPressHeld = latched != nullptr && latched->pressed.has_value();
  // A press counts as paused only when dictation is off, the machine is idle and the hotkey is
  // pressed alone.
  const bool pausedPress = !machine_.enabled() && std::holds_alternative<Machine::Idle>(machine_.phase()) &&
                           machine_.pressesHotkeyAlone(flags, keyCode);
  const auto action = machine_.handleFlags(flags, keyCode, time);
  // The press does nothing while paused: say why, or the app seems broken.
  if (pausedPress) feedback_.show(Copy::paused());
  // After the event the machine may be in the tail; its release stamp becomes the one for tail
  // timing.
  if (const auto* tail = std::get_if<Machine::Tail>(&machine_.phase())) {
    releaseUptime_ = tail->released;
    // The key that was held down during a hands-free recording has now been let go, so hands-free
    // ends while capturing goes on.
    if (latchingPressHeld && captureLatched_) unlatch();
  }
  if (action) {
    // A finish caused by an event is stamped now, replacing the tail's stamp.
    if (std::holds_alternative<Machine::FinishCapture>(*action)) releaseUptime_ = scheduler_.now();
    perform(*action);
  }
  // Re-armed after every event, since any event may move the deadline.
  scheduleTick();
}

void RecordingController::perform(const Machine::Action& action) {
  if (std::holds_alternative<Machine::StartCapture>(action)) {
    startCapture();
  } else if (std::holds_alternative<Machine::ResumeCapture>(action)) {
    // Resuming in the tail restarts the watchdog. The pill is reshown only for a latched capture
    // with no secure warning showing.
    releaseWatchdog_.start();
    if (captureLatched_ && !secureWarningShown_) showRecordingPill();
    log_.info("capture resumed in the tail");
  } else if (std::holds_alternative<Machine::LatchCapture>(action)) {
    latchCapture();
  } else if (std::holds_alternative<Machine::RestartCapture>(action)) {
    // The old capture is cancelled as a short hold before a new one starts.
    cancelCapture(Machine::CancelReason::shortHold);
    startCapture();
  } else if (const auto* finish = std::get_if<Machine::FinishCapture>(&action)) {
    // Reaching the maximum length has no key release, so the release is stamped now.
    if (finish->reason == Machine::FinishReason::maxLength) releaseUptime_ = scheduler_.now();
    finishCapture(finish->reason);
  } else if (const auto* cancel = std::get_if<Machine::CancelCapture>(&action)) {
    cancelCapture(cancel->reason);
  }
}

void RecordingController::cancelCapture(Machine::CancelReason reason) {
  // Live text is stopped before the stream and the audio.
  liveTimer_.cancel();
  live_->cancel();
  stream_->cancelStream();
  audio_.cancel();
  // Cleared so the next capture decides on its own warning.
  secureWarningShown_ = false;
  hud_.hide();
  feedback_.rest();
  log_.info("capture cancelled (%{public}s)", reason.rawValue());
  // The finished hook gets the cancellation with nothing for its second argument.
  feedback_.finished(Outcome::cancelled(reason), std::nullopt);
}

void RecordingController::scheduleTick() {
  // At most one tick is pending; the old one is dropped first.
  tickTimer_.cancel();
  const auto deadline = machine_.nextDeadline();
  if (!deadline) return;
  // A passed deadline is clamped to zero delay: a deadline of 10.2 seen at 10.5 fires on the next
  // turn.
  tickTimer_ = scheduler_.after(std::max(*deadline - scheduler_.now(), 0.0), [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->deadlineReached();
  });
}

// However late the timer ran, the events stamped before the deadline decide first (a second
// tap, a press in the tail); those may move the deadline, maybe to one that has passed too.
void RecordingController::deadlineReached() {
  // With a deadline of 5.0 and the timer running at 5.3, events stamped before 5.0 are delivered
  // first. If the deadline is still 5.0, the machine ticks at 5.3 and the loop ends. If it moved
  // to 5.1, still past, events before 5.1 are delivered next. If it moved to 6.0, or there is
  // none, the loop stops.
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
  // Whatever the loop did, the next deadline gets a timer.
  scheduleTick();
}

// MARK: the capture

std::function<bool()> RecordingController::sameFieldAsNow() const {
  // Shared by every copy of the check (the turn's, live text's), so what one learns all know.
  auto element = std::make_shared<std::optional<FocusedElement>>(focus_.current());
  // The check keeps the process ID and the field from the moment it was made. It fails once
  // another app is in front or another field has the focus. With no field found at the start, only
  // the app and the extra check count. `insertionTarget_` is copied here, so a later
  // `setInsertionTarget` leaves existing checks unchanged.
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
  // The target is taken at the press, before anything that could take time.
  dictationTarget_ = sameFieldAsNow();
  if (!ensurePermissions()) {
    const auto& lastError = model_.lastError().get();
    // Uses the model's last error as the reason, or a fixed text when there is none.
    feedback_.finished(Outcome::failed(lastError ? QString::fromStdString(*lastError) : QStringLiteral("permission missing")),
             std::nullopt);
    refuseStart();
    return;
  }
  // `start` gives back an error, or nothing on success.
  if (const auto error = audio_.start()) {
    feedback_.fail(Copy::microphoneUnavailable, error->localizedDescription());
    feedback_.finished(Outcome::failed(QStringLiteral("microphone unavailable")), std::nullopt);
    refuseStart();
    return;
  }
  // The start cue plays only once the microphone is running.
  cues_.play(Cue::start);
  captureLatched_ = false;
  // The start time feeds the held seconds, the pill's timer and the live-text delay.
  captureStartUptime_ = scheduler_.now();
  // Secure input at the start shows a warning in place of the pill. The flag keeps later pill
  // updates from covering it.
  if (const auto blocker = secureInput_.check()) {
    secureWarningShown_ = true;
    showSecureWarning(blocker);
  } else {
    secureWarningShown_ = false;
    showRecordingPill();
  }
  model_.setDictation(AppModel::Dictation::recording());
  releaseWatchdog_.start();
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
  // Interruptions outside a capture are ignored.
  if (!audio_.isCapturing()) return;
  log_.error("the microphone stopped mid-recording: %{public}s", error.description());
  // Kept for the finishing input, which takes it and leaves nothing behind.
  microphoneLost_ = error;
  releaseUptime_ = scheduler_.now();
  finishCapture(Machine::FinishReason::released);
  // The machine still thinks the key is down; resetting it keeps the real release from finishing a
  // second time.
  refuseStart();
}

bool RecordingController::ensurePermissions() {
  Permissions& permissions = model_.permissions();
  // Authorized or unknown microphone access passes only when accessibility is granted. Not
  // determined asks for access and returns without the hook. Every other status reports that the
  // microphone is needed.
  switch (permissions.microphone()) {
    case Permissions::Microphone::authorized:
    // No sound server to ask is no refusal: the capture's start says what is wrong.
    case Permissions::Microphone::unknown:
      if (permissions.accessibilityGranted()) return true;
      feedback_.fail(Copy::accessibilityNeeded);
      break;
    case Permissions::Microphone::notDetermined:
      model_.requestMicrophoneAccess();
      return false;
    default:
      feedback_.fail(Copy::microphoneNeeded);
      break;
  }
  // Reached only when accessibility or microphone access is missing.
  if (onPermissionNeeded_) onPermissionNeeded_();
  return false;
}

void RecordingController::latchCapture() {
  // The key is no longer held, so the watchdog stops watching for its release.
  releaseWatchdog_.stop();
  captureLatched_ = true;
  // The limit becomes the larger of the two: with 60 and 300, the capture may run 300.
  audio_.extendLimit(std::max(machine_.settings().maxLength, machine_.settings().handsFreeMaxLength));
  cues_.play(Cue::start);
  if (!secureWarningShown_) showRecordingPill();
  log_.info("hands-free on");
  // Hands-free text goes where the focus is at the latch.
  dictationTarget_ = sameFieldAsNow();
  startLive();
}

void RecordingController::unlatch() {
  // Only the polling timer stops here; the live session stays, and `finishCapture` takes its text.
  captureLatched_ = false;
  liveTimer_.cancel();
  // Reshown without the hands-free hotkey, since `captureLatched_` is now false.
  if (!secureWarningShown_) showRecordingPill();
  log_.info("hands-free off: the key was held");
}

void RecordingController::finishCapture(Machine::FinishReason reason) {
  TranscriptionTurns::Input input;
  // The live text and the latch flag are read before the timer and audio stop.
  input.live = live_->take();
  input.wasLatched = captureLatched_;
  liveTimer_.cancel();
  // The samples are held in a shared array that the turn and the stream remainder both use.
  input.samples = std::make_shared<ZeroingSampleArray>(audio_.stop());
  input.stream = stream_->takeStreamRemainder(*input.samples);
  const double now = scheduler_.now();
  input.peakDBFS = audio_.lastPeakDBFS();
  input.microphone = audio_.lastMicrophone();
  cues_.play(Cue::stop);
  // Seconds of audio are samples over the wire rate: at a rate of 12 000 a second, 24 000 samples
  // give 2.0 s.
  input.timings.audioSeconds = static_cast<double>(input.samples->size()) / kWireSampleRate;
  // With the release at 12.20 and now at 12.35, the tail is 150 ms.
  input.timings.tailMs = (now - releaseUptime_) * 1000;
  input.timings.microphoneStartMs = audio_.lastStartLatencyMs();
  if (reason == Machine::FinishReason::maxLength) log_.info("maximum length reached");
  secureWarningShown_ = false;
  hud_.showTranscribing();
  model_.setDictation(AppModel::Dictation::transcribing());
  input.captureEnd = now;
  // Measured from the capture's start, not from the press that armed it.
  input.heldSeconds = now - captureStartUptime_;
  input.reason = reason;
  input.target = dictationTarget_;
  input.releaseUptime = releaseUptime_;
  // Handed on once and cleared, so the next capture starts without it.
  input.microphoneLost = std::exchange(microphoneLost_, std::nullopt);
  turns_->enqueue(std::move(input));
}

void RecordingController::secureInputChanged(const SecureInputMonitor::Blocker& blocker) {
  // Acts only while the warning shows and audio is captured. Once the pill has replaced the
  // warning, a later blocker does not bring the warning back.
  if (!secureWarningShown_ || !audio_.isCapturing()) return;
  if (!blocker) {
    secureWarningShown_ = false;
    showRecordingPill();
  } else {
    // A changed blocker refreshes the warning's text.
    showSecureWarning(blocker);
  }
}

void RecordingController::showSecureWarning(const SecureInputMonitor::Blocker& blocker) {
  feedback_.show(Copy::secureWarning(secureInput_.copy(), blocker));
}

void RecordingController::showRecordingPill() {
  std::optional<Hotkey> handsFree;
  // The hands-free hotkey is shown only when both the controller and the machine say the capture
  // is latched.
  if (captureLatched_ && machine_.isLatched()) handsFree = machine_.settings().hotkey;
  // The level closure reads the microphone each time the HUD asks.
  hud_.showRecording([&audio = audio_] { return audio.level(); }, captureStartUptime_, handsFree);
}

// MARK: live text

void RecordingController::startLive() {
  liveTimer_.cancel();
  // If live typing declines to start, no polling timer is set.
  if (!live_->start(stream_->streamID(), dictationTarget_)) return;
  // Polls every `liveInterval` seconds (1) until cancelled.
  liveTimer_ = scheduler_.every(liveInterval, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->pollLive();
  });
}

// The live session asks further: nothing in flight, not stopped, typing rather than pasting.
void RecordingController::pollLive() {
  const LiveSession* live = live_->session();
  // Skipped when there is no session, the latched key is not up, the stream is not ready, or the
  // stream changed since live text began.
  if (!live || !machine_.isLatchedKeyUp() || !stream_->streamReady() || stream_->streamID() != live->streamID) return;
  // With a delay of 3, a capture started at 10.0 is not polled at 12.0 but is at 13.0.
  if (scheduler_.now() - captureStartUptime_ < config_.get().liveTextAfterSeconds) return;
  if (queue_.pendingCount() > 0 || secureWarningShown_) return;
  live_->poll();
}

// The user may speak on for minutes: the pill says at once that nothing more is typed, in place
// of the hands-free pill, until the recording ends.
void RecordingController::liveTextStopped(bool otherApp) {
  if (!audio_.isCapturing()) return;  // the end says it
  feedback_.show(Copy::liveTextStopped(otherApp));
  // The error cue plays with the message.
  cues_.play(Cue::error);
}

}  // namespace quorvel
