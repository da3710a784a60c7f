#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "app/dictation/dictation_hud.h"
#include "app/hud/hud_model.h"
#include "app/support/scheduler.h"
#include "shared/hotkey.h"

namespace quorvel {

class Announcer;
class HUDScreens;
class HUDWindow;

// The recording pill: what it shows (through `model()`), when it fades in and out, and where it
// sits. The recording controller drives it as its `DictationHUD`. GUI thread.
//
// Every show and hide raises a generation; a fade-out only takes the pill away when no show or
// hide came after it. With `enabled` false (the `hud` setting off) only hands-free recordings
// and messages appear. The pill is placed on the screen under the pointer, centred, 80 px above
// the bottom of its usable area.
class HUDController final : public DictationHUD {
 public:
  struct Environment {
    Scheduler& scheduler;
    HUDScreens& screens;
    Announcer& announcer;
    // Makes the window on the first show that is not suppressed; kept for the app's life.
    std::function<std::unique_ptr<HUDWindow>(HUDModel&)> makeWindow;
    std::function<bool()> reduceMotion;
  };

  static constexpr double kFadeInSeconds = 0.12;
  static constexpr double kFadeOutSeconds = 0.15;
  static constexpr double kMeterInterval = 1.0 / 30;
  static constexpr int kBottomOffset = 80;

  explicit HUDController(Environment environment);
  ~HUDController() override;
  HUDController(const HUDController&) = delete;
  HUDController& operator=(const HUDController&) = delete;

  HUDModel& model() { return model_; }
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }

  // `level` is polled 30 times a second on the GUI thread and must be cheap; `since` is the
  // recording's start on the scheduler's clock.
  void showRecording(std::function<float()> level, double since, std::optional<Hotkey> handsFree) override;
  void showTranscribing() override;
  // Announces the message (always, even when disabled) and shows it; hides it after `seconds`
  // when given, else keeps it until the next show or hide.
  void showMessage(const QString& symbol, const QString& text, const std::optional<QString>& detail,
                   std::optional<double> seconds) override;
  void hide() override;
  // The desktop switched workspaces: bring a showing pill to the screen now under the pointer.
  void followActiveSpace();

  std::int64_t generation() const { return generation_; }

 private:
  void present(HUDState state);
  void scheduleHide(double seconds);
  void stopMeter();
  void position(HUDWindow& window);
  void tick();

  Environment environment_;
  HUDModel model_;
  bool enabled_ = true;
  std::unique_ptr<HUDWindow> window_;
  Scheduler::Timer hideWork_;
  Scheduler::Timer meterTimer_;
  std::function<float()> levelProvider_;
  std::optional<double> recordingStart_;
  std::int64_t generation_ = 0;
  // Fade completions hold this weakly: they do nothing once the controller is gone.
  std::shared_ptr<HUDController*> self_;
};

}  // namespace quorvel
