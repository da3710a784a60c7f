// dictation_engine_probe: one hold-to-talk dictation through the recording controller against
// the real engine. It runs as the main executable of a test host bundle, so the engine admits
// it like the app: the key goes down, the recording given as the first argument arrives from
// the "microphone" at twice its real pace, the key is let go, and what the controller typed and
// how the dictation ended are written to the file named by the second argument.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/audio/audio_source.h"
#include "app/dictation/client_engine.h"
#include "app/dictation/cues.h"
#include "app/dictation/focus_probe.h"
#include "app/dictation/front_app.h"
#include "app/dictation/hotkey_monitor.h"
#include "app/dictation/dictation_hud.h"
#include "app/dictation/key_state.h"
#include "app/dictation/keystroke_sink.h"
#include "app/dictation/pasteboard.h"
#include "app/dictation/recording_controller.h"
#include "app/dictation/secure_input_monitor.h"
#include "app/dictation/secure_input_probe.h"
#include "app/dictation/text_inserter.h"
#include "app/state/app_model.h"
#include "app/support/notification_posting.h"
#include "app/support/qt_scheduler.h"
#include "platform/base/modifier_keys.h"
#include "shared/engine_client.h"
#include "shared/engine_xpc.h"
#include "shared/wav_file.h"

namespace quorvel {
namespace {

// 1600 samples per 0.1 s means the recording is taken as 16,000 samples per second; each timer
// tick releases one block of this size.
constexpr std::size_t kBlock = 1600;     // 0.1 s of audio
// The feeding timer fires every 0.05 s and releases 0.1 s per tick. A 10 s recording (160,000
// samples) is therefore fully played after 100 ticks, about 5 s.
constexpr double kBlockSeconds = 0.05;  // twice the real pace

// The microphone, playing a recording while a capture runs.
class FileAudio final : public AudioSource {
 public:
  // Nothing counts as played until a capture has started, so `play()` makes no progress before
  // `start()`.
  explicit FileAudio(std::vector<float> recording) : recording_(std::move(recording)) {}
  void prepare() override {}
  // Starting only raises `capturing_`; from then on each `play()` call releases one more block.
  std::optional<AudioError> start() override {
    capturing_ = true;
    return std::nullopt;
  }
  // Returns every sample played since the beginning, not just those `takeNewSamples` has not yet
  // handed out. The `taken_` cursor is left as it is.
  ZeroingSampleArray stop() override {
    capturing_ = false;
    ZeroingSampleArray all;
    all.appendZeroingOnGrowth(std::span(recording_).first(played_));
    return all;
  }
  void cancel() override { capturing_ = false; }
  std::shared_ptr<const ZeroingSamples> takeNewSamples() override {
    // Hands out the samples in [taken_, played_). For example, with played_ = 3200 and taken_ =
    // 1600 the chunk is 1600 samples long. A second call before the next `play()` yields an empty
    // chunk.
    auto chunk = ZeroingSamples::copying(std::span(recording_).subspan(taken_, played_ - taken_));
    taken_ = played_;
    return chunk;
  }
  void extendLimit(double) override {}
  float level() const override { return 0; }
  std::optional<double> lastStartLatencyMs() const override { return std::nullopt; }
  double lastPeakDBFS() const override { return -20; }
  const std::optional<MicrophoneSelection>& lastMicrophone() const override { return microphone_; }
  bool isCapturing() const override { return capturing_; }
  void setMaxSeconds(double) override {}
  void setLowLatency(bool) override {}
  void setSetting(QuorvelConfig::Microphone) override {}
  void setOnSelectionChange(std::function<void(const MicrophoneSelection&)>) override {}
  void setOnInterruption(std::function<void(const AudioError&)>) override {}

  // One more block has been "recorded"; false once the whole recording has.
  bool play() {
    // Advances by one block, clamped at the end. For a 4000-sample recording, played_ goes 1600,
    // 3200, 4000, and only that last call returns false. Before a capture starts nothing advances,
    // and the call keeps returning true while anything is left.
    if (capturing_) played_ = std::min(recording_.size(), played_ + kBlock);
    return played_ < recording_.size();
  }

 private:
  std::vector<float> recording_;
  std::size_t played_ = 0;
  std::size_t taken_ = 0;
  bool capturing_ = false;
  std::optional<MicrophoneSelection> microphone_;
};

// Collects everything the inserter types into `typed`, which the report writes as its second line.
// Every call reports the whole text as typed with an ok status.
struct Sink final : KeystrokeSink {
  QString typed;
  Typed type(const QString& text) override {
    typed += text;
    return {text.size(), Status::ok()};
  }
  Status paste(bool) override { return Status::ok(); }
};
// A pasteboard that is always empty and never changes: both counters stay at 0 and writes are
// dropped.
struct NoPasteboard final : Pasteboard {
  std::vector<PasteboardItem> read() override { return {}; }
  void write(const std::vector<PasteboardItem>&) override {}
  std::int64_t changeCount() const override { return 0; }
  std::int64_t handedOut() const override { return 0; }
};
// Modifier state the controller and inserter read back. The probe sets `flags` to match each event
// it hands to `handleFlags`, so the polled state and the events agree.
struct Keys final : KeyState {
  std::uint64_t flags = 0;
  std::uint64_t modifierFlags() const override { return flags; }
};
// The probe hands the controller its key events itself: nothing waits in a hotkey source.
struct Silent final : DictationHUD, Cues, NotificationPosting, SecureInputProbe, FocusProbe, FrontApp, HotkeyMonitor {
  void start() override {}
  void deliverEarlierThan(double) override {}
  void guardLoneTap(std::uint16_t) override {}
  void showRecording(std::function<float()>, double, std::optional<Hotkey>) override {}
  void showTranscribing() override {}
  void showMessage(const QString&, const QString&, const std::optional<QString>&, std::optional<double>) override {}
  void hide() override {}
  void setEnabled(bool) override {}
  void play(Cue) override {}
  void post(const QString&, const QString&) override {}
  void remove() override {}
  bool isEnabled() override { return false; }
  std::optional<SecureInputHolder> holder() override { return std::nullopt; }
  std::optional<FocusedElement> current() const override { return std::nullopt; }
  std::optional<std::string> identifier() const override { return "org.example.Editor"; }
  std::optional<std::int32_t> processID() const override { return 1; }
  std::optional<std::string> windowClass() const override { return std::nullopt; }
};
// Every permission reads as granted. A microphone request is answered at once, inside the call.
struct Granted final : Permissions {
  AccessibilityProbe::Trust accessibilityTrust() override { return AccessibilityProbe::Trust::trusted; }
  Microphone microphone() override { return Microphone::authorized; }
  void setOnChange(std::function<void()>) override {}
  void requestMicrophoneAccess(std::function<void()> answered) override { answered(); }
  void openPrivacyPane(std::string_view) override {}
};
struct NoApps final : RunningApps {
  std::vector<std::string> desktopFileIDs() override { return {}; }
  void setOnChange(std::function<void()>) override {}
};
// Hands the controller the real engine client and forwards state changes to it. Warming up does
// nothing and ignores its callback.
struct Control final : EngineControl {
  explicit Control(std::shared_ptr<EngineClient> c) : client_(std::move(c)) {}
  std::shared_ptr<EngineClient> client() const override { return client_; }
  void setStateHandler(EngineClient::StateHandler handler) override { client_->setStateHandler(std::move(handler)); }
  void warmUp(WarmUpDone) override {}
  std::shared_ptr<EngineClient> client_;
};

// These names become the report's first line, which the test compares with "typed". "?" covers a
// value outside the listed kinds.
const char* kindName(RecordingOutcome::Kind kind) {
  switch (kind) {
    case RecordingOutcome::Kind::typed: return "typed";
    case RecordingOutcome::Kind::pasted: return "pasted";
    case RecordingOutcome::Kind::cancelled: return "cancelled";
    case RecordingOutcome::Kind::secureInput: return "secureInput";
    case RecordingOutcome::Kind::targetMismatch: return "targetMismatch";
    case RecordingOutcome::Kind::modifiersHeld: return "modifiersHeld";
    case RecordingOutcome::Kind::failed: return "failed";
    case RecordingOutcome::Kind::noSpeech: return "noSpeech";
  }
  return "?";
}

// Returns 2 when there are not exactly two arguments or the recording can't be read. Otherwise it
// returns the event loop's exit status.
int run(int argc, char** argv) {
  // The application object comes first because the scheduler built on it drives every timer below.
  QCoreApplication app(argc, argv);
  if (argc != 3) return 2;
  auto recording = WAVFile::readSamples(argv[1]);
  if (!recording.isOk()) return 2;
  const std::string report = argv[2];

  QtScheduler scheduler(&app);
  auto client = EngineClient::create(EngineXPC::serviceName(), /*autoReconnect=*/true);
  ClientEngine engine(client, scheduler);
  auto model = AppModel::create(std::make_shared<Control>(client), std::make_shared<Granted>(),
                                std::make_shared<NoApps>(), scheduler);
  // With hands-free off, the dictation is hold-to-talk: it ends when the key is released.
  Observable<QuorvelConfig> config;
  QuorvelConfig settings;
  settings.handsFree = false;
  config.set(settings);
  Silent silent;
  Sink sink;
  NoPasteboard pasteboard;
  Keys keys;
  SecureInputMonitor secureInput(silent, silent, scheduler);
  TextInserter inserter(sink, pasteboard, keys, [] { return false; }, scheduler);
  FileAudio audio(std::move(recording).value());
  auto controller = RecordingController::create({.scheduler = scheduler,
                                                 .model = *model,
                                                 .config = config,
                                                 .hud = silent,
                                                 .cues = silent,
                                                 .secureInput = secureInput,
                                                 .microphoneNotifier = silent,
                                                 .inserter = inserter,
                                                 .audio = audio,
                                                 .engine = engine,
                                                 .frontApp = silent,
                                                 .focus = silent,
                                                 .keys = keys,
                                                 .hotkeys = silent});
  // The temporary stream is flushed and closed at the end of the statement, before the loop is
  // asked to quit. The report is therefore complete when the process exits.
  controller->setOnFinished([&](const RecordingOutcome& outcome, const std::optional<DictationTimings>&) {
    std::ofstream(report) << kindName(outcome.kind) << "\n" << sink.typed.toStdString() << "\n";
    QCoreApplication::quit();
  });

  // The key state is set before the event is delivered, so anything the controller reads back
  // during `handleFlags` already shows the key held.
  constexpr std::uint64_t down = ModifierFlags::command | ModifierFlags::rightCommand;
  keys.flags = down;
  controller->handleFlags(down, ModifierKeyCode::rightCommand, scheduler.now());
  // Each tick plays one block. Once the whole recording has played, the tick releases the key
  // exactly once. The `keys.flags == 0` check keeps later ticks from sending a second release
  // while the controller finishes.
  auto feeding = scheduler.every(kBlockSeconds, [&] {
    if (audio.play() || keys.flags == 0) return;
    keys.flags = 0;
    controller->handleFlags(0, ModifierKeyCode::rightCommand, scheduler.now());
  });
  const int status = QCoreApplication::exec();
  // The timer is stopped first so its callback can no longer reach the controller while the
  // controller is being destroyed.
  feeding.cancel();
  // The controller is released explicitly, while the engine, model and fakes it was built on are
  // still alive.
  controller.reset();
  return status;
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) { return quorvel::run(argc, argv); }
