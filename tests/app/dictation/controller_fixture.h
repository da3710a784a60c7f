/*
 * Builds a recording controller over recording fakes and drives it on a manual scheduler starting
 * at 1000 s. FakeAudio feeds samples only while a capture runs, and the HUD and cue recorders turn
 * each call into a string the tests compare. QueuedHotkeys holds key events until asked, standing
 * in for a busy GUI thread. A test sets the config first, calls `make()`, then uses
 * press/release/run/settle or `dictate` and inspects the records. `Scenario` lets a table build
 * one fixture per row.
 */
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/audio/audio_source.h"
#include "app/dictation/cues.h"
#include "app/dictation/engine_double.h"
#include "app/dictation/fakes.h"
#include "app/dictation/focus_probe.h"
#include "app/dictation/front_app.h"
#include "app/dictation/hotkey_monitor.h"
#include "app/dictation/dictation_hud.h"
#include "app/dictation/recording_controller.h"
#include "app/dictation/secure_input_probe.h"
#include "app/dictation/text_inserter.h"
#include "app/state/app_model.h"
#include "app/state/fake_app_services.h"
#include "app/support/manual_scheduler.h"
#include "platform/base/modifier_keys.h"

namespace quorvel::test {

// The microphone: records what the test feeds it while a capture runs.
class FakeAudio final : public AudioSource {
 public:
  void prepare() override {}
  // A scripted error is returned before any state changes, so a failed start neither counts nor
  // clears the last capture.
  std::optional<AudioError> start() override {
    if (startError) return startError;
    capturing = true;
    samples.clear();
    taken = 0;
    ++starts;
    return std::nullopt;
  }
  // The samples are copied into the returned array and then moved into `lastCapture`, which leaves
  // `samples` empty for the next capture.
  ZeroingSampleArray stop() override {
    capturing = false;
    ZeroingSampleArray out;
    out.appendZeroingOnGrowth(samples);
    lastCapture = std::exchange(samples, {});
    return out;
  }
  void cancel() override {
    capturing = false;
    samples.clear();
    ++cancels;
  }
  // Hands out only the samples after the last take, then marks everything as taken.
  std::shared_ptr<const ZeroingSamples> takeNewSamples() override {
    auto chunk = ZeroingSamples::copying(std::span(samples).subspan(taken));
    taken = samples.size();
    return chunk;
  }
  // Never shortens the limit; only a longer one replaces it.
  void extendLimit(double seconds) override { limit = std::max(limit, seconds); }
  float level() const override { return 0.5f; }
  std::optional<double> lastStartLatencyMs() const override { return 12.0; }
  double lastPeakDBFS() const override { return peak; }
  const std::optional<MicrophoneSelection>& lastMicrophone() const override { return microphone; }
  bool isCapturing() const override { return capturing; }
  void setMaxSeconds(double seconds) override { limit = seconds; }
  void setLowLatency(bool) override {}
  void setSetting(QuorvelConfig::Microphone) override {}
  void setOnSelectionChange(std::function<void(const MicrophoneSelection&)> handler) override {
    onSelection = std::move(handler);
  }
  void setOnInterruption(std::function<void(const AudioError&)> handler) override {
    onInterruption = std::move(handler);
  }

  // While capturing: `count` more samples, numbered on from the capture's start.
  void feed(std::size_t count) {
    if (!capturing) return;
    // Sample n of a capture has the value (n % 1000) / 1000, so sample 1234 is 0.234; numbering
    // restarts at each start because start clears `samples`.
    for (std::size_t i = 0; i < count; ++i) samples.push_back(static_cast<float>(samples.size() % 1000) / 1000.0f);
  }

  std::optional<AudioError> startError;
  bool capturing = false;
  std::vector<float> samples;
  std::vector<float> lastCapture;
  std::size_t taken = 0;
  int starts = 0;
  int cancels = 0;
  double limit = 0;
  double peak = -30;
  std::optional<MicrophoneSelection> microphone;
  std::function<void(const MicrophoneSelection&)> onSelection;
  std::function<void(const AudioError&)> onInterruption;
};

// Every call, as one line.
class HUDRecorder final : public DictationHUD {
 public:
  // The level provider is kept so that a test can call the closure the controller handed over.
  void showRecording(std::function<float()> level, double, std::optional<Hotkey> handsFree) override {
    calls.push_back(handsFree ? "recording hands-free" : "recording");
    levelProvider = std::move(level);
  }
  void showTranscribing() override { calls.push_back("transcribing"); }
  void showMessage(const QString& symbol, const QString& text, const std::optional<QString>& detail,
                   std::optional<double> seconds) override {
    // A message with symbol "x", text "Failed" and 2 seconds is recorded as `message x "Failed" 2
    // s`, with the detail in parentheses placed before the seconds when it is given.
    QString line = "message " + symbol + " \"" + text + "\"";
    if (detail) line += " (" + *detail + ")";
    if (seconds) line += " " + QString::number(*seconds) + " s";
    calls.push_back(line.toStdString());
  }
  void hide() override { calls.push_back("hide"); }
  void setEnabled(bool on) override { enabled = on; }

  std::vector<std::string> calls;
  std::function<float()> levelProvider;
  bool enabled = true;
};

class CueRecorder final : public Cues {
 public:
  void play(Cue cue) override {
    // Any cue other than start or stop is recorded as "error".
    played.push_back(cue == Cue::start ? "start" : cue == Cue::stop ? "stop" : "error");
  }
  void setEnabled(bool on) override { enabled = on; }
  std::vector<std::string> played;
  bool enabled = false;
};

struct FakeFront final : FrontApp {
  std::optional<std::string> id = "org.gnome.TextEditor";
  std::optional<std::int32_t> pid = 100;
  std::optional<std::string> wmClass = "Gnome-text-editor";
  std::optional<std::string> identifier() const override { return id; }
  std::optional<std::int32_t> processID() const override { return pid; }
  std::optional<std::string> windowClass() const override { return wmClass; }
};

struct FakeFocus final : FocusProbe {
  // A fixed focused element, so focus checks match unless a test changes or clears it.
  std::optional<FocusedElement> token = FocusedElement{7};
  std::optional<FocusedElement> current() const override { return token; }
};

// Events the desktop has sent but the loop has not handed on yet (a busy GUI thread): they
// arrive when asked for, or at `deliverAll`.
struct QueuedHotkeys final : HotkeyMonitor {
  struct Event {
    std::uint64_t flags;
    std::uint16_t keyCode;
    double time;
  };
  void start() override {}
  void guardLoneTap(std::uint16_t keyCode) override { guarded.push_back(keyCode); }
  // Only events strictly earlier are delivered; one stamped exactly at `time` stays queued.
  void deliverEarlierThan(double time) override {
    while (!queued.empty() && queued.front().time < time) deliverNext();
  }
  void deliverAll() {
    while (!queued.empty()) deliverNext();
  }
  std::deque<Event> queued;
  std::vector<std::uint16_t> guarded;  // every key guarded, in order

 private:
  void deliverNext() {
    // The event is copied before it is popped and emitted only afterwards, so a handler that
    // delivers further events finds it already gone.
    const Event event = queued.front();
    queued.pop_front();
    Q_EMIT flagsChanged(event.flags, event.keyCode, event.time);
  }
};

// The flags a right-Command press reports: the general command bit together with the right-side
// bit.
constexpr std::uint64_t kRightCommand = ModifierFlags::command | ModifierFlags::rightCommand;

// A recording controller over fakes, on virtual time that starts at 1000 s.
class ControllerTest : public ::testing::Test {
 public:
  using Outcome = RecordingController::Outcome;

  ControllerTest() {
    // Each successful paste in the sink raises the pasteboard's `taken`, so `handedOut()` counts
    // the pastes.
    sink.clipboardReads = &pasteboard.taken;
    Logger::setSinkForTesting([this](const LogRecord& record) { logs.push_back(record.message); });
    QuorvelConfig defaults;
    defaults.handsFree = false;
    config.set(defaults);
  }
  ~ControllerTest() override {
    // The controller goes first, while the logger sink and `logs` still exist, so anything it logs
    // as it is destroyed is still captured.
    controller.reset();
    Logger::setSinkForTesting({});
  }

  // Builds the controller; tests change the settings first.
  RecordingController& make() {
    // The wall clock is the scheduler's virtual time, so timestamps follow `run` and `advance`.
    controller = RecordingController::create({.scheduler = scheduler,
                                              .model = *model,
                                              .config = config,
                                              .hud = hud,
                                              .cues = cues,
                                              .secureInput = secureInput,
                                              .microphoneNotifier = micNotifier,
                                              .inserter = inserter,
                                              .audio = audio,
                                              .engine = engine,
                                              .frontApp = front,
                                              .focus = focus,
                                              .keys = keys,
                                              .hotkeys = hotkeys,
                                              .wallClock = [this] { return scheduler.now(); }});
    // Outcomes and timings are pushed together, so their indices correspond.
    controller->setOnFinished([this](const Outcome& outcome, const std::optional<DictationTimings>& timings) {
      outcomes.push_back(outcome);
      finishedTimings.push_back(timings);
    });
    // As the shell connects them.
    QObject::connect(&hotkeys, &HotkeyMonitor::flagsChanged, [weak = std::weak_ptr(controller)](auto... event) {
      // A weak pointer keeps the connection from holding the controller alive; once it is reset,
      // queued events go nowhere.
      if (auto self = weak.lock()) self->handleFlags(event...);
    });
    inserter.setChunkGap(0);
    return *controller;
  }

  // The store changes; the controller takes it on the next turn.
  void configure(const std::function<void(QuorvelConfig&)>& change) {
    QuorvelConfig next = config.get();
    change(next);
    config.set(next);
    // Running pending work lets the controller's observer take on the new config before the test
    // goes on.
    scheduler.runPending();
  }

  void press() {
    // The key state is set as well as the event, so polling `modifierFlags()` agrees with what was
    // delivered.
    keys.flags = kRightCommand;
    controller->handleFlags(kRightCommand, ModifierKeyCode::rightCommand, scheduler.now());
  }
  void release() {
    keys.flags = 0;
    controller->handleFlags(0, ModifierKeyCode::rightCommand, scheduler.now());
  }
  // Moves time on in steps of 10 ms, the microphone recording 160 samples at each.
  void run(double seconds) {
    // Rounds to whole 10 ms steps: 0.35 s gives 35 steps. At 160 samples a step, one second is
    // 16000 samples.
    const int steps = static_cast<int>(seconds * 100 + 0.5);
    for (int i = 0; i < steps; ++i) {
      // Samples are fed before time moves, and feeding does nothing while no capture runs.
      audio.feed(160);
      scheduler.advance(0.01);
    }
  }
  // Runs until every turn has finished (at most `limit` seconds).
  void settle(double limit = 60) {
    // Steps while the controller's queue or the scheduler has work, for at most `limit` seconds,
    // and stops early once the queue is empty and the microphone is off.
    for (double t = 0; t < limit && (controller->queue().pendingCount() > 0 || scheduler.pendingCount() > 0); t += 0.01) {
      run(0.01);
      if (controller->queue().pendingCount() == 0 && !audio.capturing) break;
    }
    // A further half second lets timers that remain after the turns end fire.
    run(0.5);
  }
  // A push-to-talk dictation of `seconds`, to its end.
  void dictate(double seconds) {
    press();
    run(seconds);
    release();
    settle();
  }

  // A dictation of 1 s whose world `whenTranscribing` (when set) changes after the release.
  void dictateChangingAfterTheRelease() {
    press();
    run(1);
    release();
    // The change comes 350 ms after the release, so it lands while that dictation's work is still
    // under way on the virtual clock.
    run(0.35);
    if (whenTranscribing) whenTranscribing();
    settle();
  }

  // Every piece the sink typed, joined with no separator.
  QString typed() const { return sink.typed.join(QString()); }
  bool logged(const std::string& line) const { return std::find(logs.begin(), logs.end(), line) != logs.end(); }
  AppModel::Dictation::Kind state() const { return model->dictation().get().kind(); }

  // Virtual time starts at 1000 s rather than 0.
  ManualScheduler scheduler{1000};
  Observable<QuorvelConfig> config;
  std::shared_ptr<test::FakeEngine> engineControl = std::make_shared<test::FakeEngine>();
  std::shared_ptr<FakePermissions> permissions = std::make_shared<FakePermissions>();
  std::shared_ptr<AppModel> model =
      AppModel::create(engineControl, permissions, std::make_shared<FakeRunningApps>(), scheduler);
  HUDRecorder hud;
  CueRecorder cues;
  FakeSecureProbe probe;
  FakeNotifier secureNotifier;
  FakeNotifier micNotifier;
  SecureInputMonitor secureInput{probe, secureNotifier, scheduler};
  FakeSink sink;
  FakePasteboard pasteboard;
  FakeKeys keys;
  // The inserter reads `probe.enabled` at each call, so a test can toggle secure input at any
  // time.
  TextInserter inserter{sink, pasteboard, keys, [this] { return probe.enabled; }, scheduler};
  FakeAudio audio;
  EngineDouble engine{scheduler};
  FakeFront front;
  FakeFocus focus;
  QueuedHotkeys hotkeys;
  // Stays null until `make()`; press, release and settle dereference it, so they need `make()`
  // first.
  std::shared_ptr<RecordingController> controller;
  std::vector<Outcome> outcomes;
  std::vector<std::optional<DictationTimings>> finishedTimings;
  std::vector<std::string> logs;
  std::function<void()> whenTranscribing;  // for scenarios that change the world after the release
};

// One scenario of a table, with a fixture of its own.
struct Scenario final : ControllerTest {
  // An empty body makes the fixture concrete, so a table can construct one per row outside a TEST
  // macro.
  void TestBody() override {}
};

}  // namespace quorvel::test
