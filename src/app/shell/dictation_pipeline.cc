#include "app/shell/dictation_pipeline.h"

#include "app/audio/microphone_capture.h"
#include "app/audio/pulse_audio_system.h"
#include "app/dictation/client_engine.h"
#include "app/dictation/recording_controller.h"
#include "app/dictation/secure_input_monitor.h"
#include "app/dictation/text_inserter.h"
#include "app/hud/desktop_hud.h"
#include "app/hud/sounds.h"
#include "app/desktop/desktop_input.h"
#include "app/desktop/x11_window_manager.h"
#include "app/shell/hud_controller_adapter.h"
#include "app/shell/sound_cues.h"
#include "app/state/app_model.h"
#include "app/state/app_notifier.h"
#include "app/state/config_store.h"
#include "app/state/engine_control.h"
#include "app/support/notification_posting.h"

namespace quorvel {

// In construction order: each part uses only those above it.
struct DictationPipeline::Parts {
  explicit Parts(const Environment& environment)
      : secureNotifier(environment.notifier.poster(AppNotifier::Topic::secureInput)),
        microphoneNotifier(environment.notifier.poster(AppNotifier::Topic::microphone)),
        monitor(environment.input, *secureNotifier, environment.scheduler),
        inserter(environment.input, environment.input, environment.input,
                 [&input = environment.input] { return input.isEnabled(); }, environment.scheduler),
        sound(environment.scheduler, PulseAudioSystem::Options{.server = {}, .lid = LidSwitch()}),
        capture(sound.devices(), sound.backend(), sound.events(), environment.scheduler),
        hud(environment.scheduler, windowManager),
        pill(hud.controller()),
        cues(Sounds::shared()),
        engine(environment.model.engine().client(), environment.scheduler) {}

  std::unique_ptr<NotificationPosting> secureNotifier;
  std::unique_ptr<NotificationPosting> microphoneNotifier;
  SecureInputMonitor monitor;
  TextInserter inserter;
  PulseAudioSystem sound;
  MicrophoneCapture capture;
  X11WindowManager windowManager;
  DesktopHUD hud;
  HUDControllerAdapter pill;
  SoundCues cues;
  ClientEngine engine;
};

DictationPipeline::DictationPipeline(Environment environment)
    : parts_(std::make_unique<Parts>(environment)) {
  AppModel& model = environment.model;
  controller_ = RecordingController::create({
      .scheduler = environment.scheduler,
      .model = model,
      .config = environment.config.config(),
      .hud = parts_->pill,
      .cues = parts_->cues,
      .secureInput = parts_->monitor,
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
  controller_->setOnPermissionNeeded([this] {
    if (onPermissionNeeded) onPermissionNeeded();
  });
}

// The controller goes first: its work holds the parts.
DictationPipeline::~DictationPipeline() { controller_.reset(); }

bool DictationPipeline::dictationEnabled() const { return controller_->dictationEnabled(); }
void DictationPipeline::setDictationEnabled(bool enabled) { controller_->setDictationEnabled(enabled); }
void DictationPipeline::applyConfig() { controller_->applyConfig(); }
void DictationPipeline::prepareMicrophone() { parts_->capture.prepare(); }

void DictationPipeline::handleFlags(std::uint64_t flags, std::uint16_t keyCode, double time) {
  controller_->handleFlags(flags, keyCode, time);
}

SecureInputMonitor& DictationPipeline::secureInputMonitor() { return parts_->monitor; }
const std::optional<SecureInputBlocker>& DictationPipeline::blocker() const { return parts_->monitor.blocker(); }
void DictationPipeline::tick() { parts_->monitor.tick(); }
const SecureInputCopy& DictationPipeline::copy() const { return parts_->monitor.copy(); }

}  // namespace quorvel
