/*
 * Drives what the pill shows. Each show method writes the model, then `present` decides whether
 * the window appears; it creates the window on first use through the environment's factory, places
 * it and fades it in, while `hide` fades it out. While recording, a meter timer polls the level
 * provider into the model, and `stopMeter` ends it on every other show and on hide. `present` and
 * `hide` both raise the generation, so a late fade-out completion can see that something newer
 * happened and leave the window alone.
 */
#include "app/hud/hud_controller.h"

#include "app/hud/announcer.h"
#include "app/hud/hud_screens.h"
#include "app/hud/hud_window.h"

namespace quorvel {

HUDController::HUDController(Environment environment)
    : environment_(std::move(environment)), self_(std::make_shared<HUDController*>(this)) {}

HUDController::~HUDController() = default;

void HUDController::showRecording(std::function<float()> level, double since, std::optional<Hotkey> handsFree) {
  levelProvider_ = std::move(level);
  recordingStart_ = since;
  model_.handsFree.set(handsFree);
  // Resets the meter to kLevelCount silent levels so a new recording does not start with the
  // previous one's bars.
  model_.levels.set(std::vector<float>(HUDModel::kLevelCount, 0.0f));
  model_.elapsed.set(0);
  present(HUDState::recording());
  // Runs even while the pill is suppressed, so a pill shown later has current values.
  meterTimer_ = environment_.scheduler.every(kMeterInterval, [this] { tick(); });
}

void HUDController::tick() {
  if (!levelProvider_) return;
  model_.push(levelProvider_());
  // `recordingStart_` stays set after stopMeter, but tick does nothing once the provider is
  // cleared.
  if (recordingStart_) model_.elapsed.set(environment_.scheduler.now() - *recordingStart_);
}

void HUDController::stopMeter() {
  meterTimer_.cancel();
  levelProvider_ = nullptr;
}

void HUDController::showTranscribing() {
  stopMeter();
  present(HUDState::transcribing());
}

void HUDController::showMessage(const QString& symbol, const QString& text, const std::optional<QString>& detail,
                                std::optional<double> seconds) {
  // With text "No speech" and detail "Try again" this speaks "No speech. Try again". It comes
  // before the suppression check, so it is spoken even when the pill is disabled.
  environment_.announcer.announce(detail ? text + QStringLiteral(". ") + *detail : text);
  stopMeter();
  present(HUDState::message(symbol, text, detail));
  if (seconds) scheduleHide(*seconds);
}

void HUDController::present(HUDState state) {
  // A pending auto-hide from an earlier message must not take this new state away.
  hideWork_.cancel();
  ++generation_;
  const HUDState::Kind kind = state.kind;
  model_.state.set(std::move(state));
  // When disabled, only messages and hands-free recordings show; a hidden state, transcribing, or
  // a hold-to-talk recording just takes away any existing window.
  const bool suppressed =
      !enabled_ && (kind == HUDState::Kind::hidden || kind == HUDState::Kind::transcribing ||
                    (kind == HUDState::Kind::recording && !model_.handsFree.get()));
  if (suppressed) {
    if (window_) {
      window_->stopFade();
      window_->orderOut();
    }
    return;
  }
  if (!window_) window_ = environment_.makeWindow(model_);
  HUDWindow& window = *window_;
  position(window);
  const bool reduceMotion = environment_.reduceMotion && environment_.reduceMotion();
  // Already visible, perhaps mid fade-out: fadeTo stops the running fade first, so its completion
  // never fires and the pill fades back up from its current opacity.
  if (window.shown()) {
    if (reduceMotion) {
      window.stopFade();
      window.setAlpha(1);
    } else {
      window.fadeTo(1, kFadeInSeconds, {});
    }
    // Windows that bypass the window manager are never restacked for us.
    window.orderFront();
    return;
  }
  window.stopFade();
  // A fresh show starts transparent and is raised before fading in, unless reduce motion wants it
  // opaque at once.
  window.setAlpha(reduceMotion ? 1 : 0);
  window.orderFront();
  if (!reduceMotion) window.fadeTo(1, kFadeInSeconds, {});
}

void HUDController::hide() {
  stopMeter();
  hideWork_.cancel();
  const std::int64_t generation = ++generation_;
  if (window_ && window_->shown()) {
    if (environment_.reduceMotion && environment_.reduceMotion()) {
      window_->stopFade();
      window_->orderOut();
      model_.state.set(HUDState::hidden());
      return;
    }
    // The window stays up until the fade ends; only then is it ordered out and the state set
    // hidden, and only if no show or hide came since.
    window_->fadeTo(0, kFadeOutSeconds, [weak = std::weak_ptr<HUDController*>(self_), generation] {
      const auto self = weak.lock();
      if (!self || (*self)->generation_ != generation) return;
      (*self)->window_->orderOut();
      (*self)->model_.state.set(HUDState::hidden());
    });
    return;
  }
  model_.state.set(HUDState::hidden());
}

void HUDController::scheduleHide(double seconds) {
  // Kept in hideWork_ so that the next present or hide cancels it.
  hideWork_ = environment_.scheduler.after(seconds, [this] { hide(); });
}

void HUDController::position(HUDWindow& window) {
  const auto screens = environment_.screens.screens();
  const QPoint pointer = environment_.screens.pointer();
  const HUDScreens::Screen* target = nullptr;
  for (const auto& screen : screens) {
    // The first screen whose frame holds the pointer wins; otherwise the primary, if its index is
    // valid. With neither, the window stays where it is.
    if (screen.frame.contains(pointer)) {
      target = &screen;
      break;
    }
  }
  const int primary = environment_.screens.primary();
  if (!target && primary >= 0 && primary < static_cast<int>(screens.size())) target = &screens[primary];
  if (!target) return;
  const QRect area = target->available;
  const QSize size = window.frameSize();
  // The bottom edge sits 80 px above the area's bottom; X11's y grows downwards.
  const int x = area.x() + area.width() / 2 - size.width() / 2;
  const int y = area.y() + area.height() - kBottomOffset - size.height();
  window.moveTo({x, y});
}

void HUDController::followActiveSpace() {
  // A pill mid fade-out still counts as showing, because its state only turns hidden when the fade
  // ends.
  if (!window_ || !window_->shown() || model_.state.get().kind == HUDState::Kind::hidden) return;
  position(*window_);
  window_->orderFront();
}

}  // namespace quorvel
