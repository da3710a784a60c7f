#include "app/shell/dictation_pipeline.h"

#include "app/audio/microphone_capture.h"
#include "app/audio/pulse_audio_system.h"
#include "app/dictation/client_engine.h"
#include "app/dictation/hotkey_monitor.h"
#include "app/dictation/recording_controller.h"
#include "app/dictation/text_inserter.h"
#include "app/hud/desktop_hud.h"
#include "app/hud/hud_controller.h"
#include "app/hud/sounds.h"
#include "app/desktop/desktop_input.h"
#include "app/desktop/pulse_sound_library.h"
#include "app/state/app_model.h"
#include "app/state/app_notifier.h"
#include "app/state/config_store.h"
#include "app/state/engine_control.h"
#include "app/support/notification_posting.h"
#include "platform/bundle/bundle.h"

namespace quorvel {
namespace {

std::filesystem::path cueFolder() {
  const Bundle* bundle = Bundle::main();
  return bundle != nullptr ? bundle->resourcesPath() : std::filesystem::path();
}

}  // namespace

// In construction order: each part uses only those above it.
struct DictationPipeline::Parts {
  explicit Parts(const Environment& environment)
      : microphoneNotifier(environment.notifier.poster(AppNotifier::Topic::microphone)),
        inserter(environment.input, environment.input, environment.input,
                 [&input = environment.input] { return input.isEnabled(); }, environment.scheduler),
        capture(environment.sound.devices(), environment.sound.backend(), environment.sound.events(),
                environment.scheduler),
        hud(environment.scheduler, environment.input),
        cues(std::make_unique<PulseSoundLibrary>(cueFolder(), environment.sound.connection())),
        engine(environment.model.engine().client(), environment.scheduler) {}

  std::unique_ptr<NotificationPosting> microphoneNotifier;
  TextInserter inserter;
  MicrophoneCapture capture;
  DesktopHUD hud;
  Sounds cues;
  ClientEngine engine;
};

DictationPipeline::DictationPipeline(Environment environment)
    : parts_(std::make_unique<Parts>(environment)) {
  AppModel& model = environment.model;
  controller_ = RecordingController::create({
      .scheduler = environment.scheduler,
      .model = model,
      .config = environment.config.config(),
      .hud = parts_->hud.controller(),
      .cues = parts_->cues,
      .secureInput = environment.secureInput,
      .microphoneNotifier = *parts_->microphoneNotifier,
      .inserter = parts_->inserter,
      .audio = parts_->capture,
      .engine = parts_->engine,
      .frontApp = environment.input,
      .focus = environment.input,
      .keys = environment.input,
      .hotkeys = environment.input,
  });
  controller_->setOnMicrophoneChange([&model](const MicrophoneSelection& selection) { model.setMicrophone(selection); });
  controller_->setOnPermissionNeeded(std::move(environment.permissionNeeded));
  hotkeys_ = QObject::connect(&environment.input, &HotkeyMonitor::flagsChanged,
                              [&controller = *controller_](std::uint64_t flags, std::uint16_t keyCode, double time) {
                                controller.handleFlags(flags, keyCode, time);
                              });
}

// The controller goes first: its work holds the parts.
DictationPipeline::~DictationPipeline() {
  QObject::disconnect(hotkeys_);
  controller_.reset();
}

DictationPause& DictationPipeline::pause() { return *controller_; }
void DictationPipeline::prepareMicrophone() { parts_->capture.prepare(); }

}  // namespace quorvel
