/*
 * Assembles the dictation pipeline. A Parts block owns the text inserter, microphone capture, HUD,
 * cue sounds and engine client. The recording controller is built over those parts and over the
 * desktop's live objects. Hotkey flag changes go straight to the controller. On destruction the
 * hotkey connection is cut first, then the pipeline lets go of the controller before Parts is
 * destroyed.
 */
#include "app/shell/dictation_pipeline.h"

#include "app/audio/microphone_capture.h"
#include "app/desktop/desktop.h"
#include "app/dictation/client_engine.h"
#include "app/dictation/hotkey_monitor.h"
#include "app/dictation/recording_controller.h"
#include "app/dictation/secure_input_probe.h"
#include "app/dictation/text_inserter.h"
#include "app/hud/desktop_hud.h"
#include "app/hud/hud_controller.h"
#include "app/hud/sounds.h"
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
  // With no main bundle the cue folder is an empty path.
  return bundle != nullptr ? bundle->resourcesPath() : std::filesystem::path();
}

}  // namespace

// In construction order: each part uses only those above it.
struct DictationPipeline::Parts {
  explicit Parts(const Environment& environment)
      : microphoneNotifier(environment.notifier.poster(AppNotifier::Topic::microphone)),
        inserter(environment.desktop.keystrokes(), environment.desktop.clipboard(), environment.desktop.keyState(),
                 [&grabs = environment.desktop.grabs()] { return grabs.isEnabled(); }, environment.scheduler),
        capture(environment.desktop.microphoneDevices(), environment.desktop.microphoneInput(),
                environment.desktop.microphoneEvents(), environment.scheduler),
        hud(environment.scheduler, environment.desktop.windowManager()),
        cues(environment.desktop.cues(cueFolder())),
        engine(environment.model.engine().client(), environment.scheduler) {}

  // Made in this order and destroyed in reverse, so each part outlives those declared below it.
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
  // The controller takes references into parts_. parts_ is declared first in the header, so it is
  // fully built by this point.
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
      .frontApp = environment.desktop.frontApp(),
      .focus = environment.desktop.focus(),
      .keys = environment.desktop.keyState(),
      .hotkeys = environment.desktop.hotkeys(),
  });
  // A microphone the controller switches to is recorded in the model.
  controller_->setOnMicrophoneChange([&model](const MicrophoneSelection& selection) { model.setMicrophone(selection); });
  controller_->setOnPermissionNeeded(std::move(environment.permissionNeeded));
  // The connection has no context object, so it lasts until the hotkey monitor goes away unless it
  // is disconnected by hand; the destructor does that.
  hotkeys_ = QObject::connect(&environment.desktop.hotkeys(), &HotkeyMonitor::flagsChanged,
                              [&controller = *controller_](std::uint64_t flags, std::uint16_t keyCode, double time) {
                                controller.handleFlags(flags, keyCode, time);
                              });
}

// The controller goes first: its work holds the parts.
DictationPipeline::~DictationPipeline() {
  // Disconnecting first stops hotkey events from reaching a controller that is about to be
  // released.
  QObject::disconnect(hotkeys_);
  // Drops this pipeline's hold on the controller while parts_ is still alive.
  controller_.reset();
}

DictationPause& DictationPipeline::pause() { return *controller_; }
void DictationPipeline::prepareMicrophone() { parts_->capture.prepare(); }

}  // namespace quorvel
