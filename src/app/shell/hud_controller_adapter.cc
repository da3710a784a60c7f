/*
 * Implements `DictationHUD` by passing each call unchanged to the referenced `HUDController`. It
 * keeps no state of its own, so call order and behaviour are entirely the controller's.
 */
#include "app/shell/hud_controller_adapter.h"

#include "app/hud/hud_controller.h"

namespace quorvel {

void HUDControllerAdapter::showRecording(std::function<float()> level, double since,
                                         std::optional<Hotkey> handsFree) {
  // `level` is a callable that the controller polls, so it is moved rather than evaluated here.
  controller_.showRecording(std::move(level), since, handsFree);
}

void HUDControllerAdapter::showTranscribing() { controller_.showTranscribing(); }

void HUDControllerAdapter::showMessage(const QString& symbol, const QString& text,
                                       const std::optional<QString>& detail, std::optional<double> seconds) {
  controller_.showMessage(symbol, text, detail, seconds);
}

void HUDControllerAdapter::hide() { controller_.hide(); }

void HUDControllerAdapter::setEnabled(bool enabled) { controller_.setEnabled(enabled); }

}  // namespace quorvel
