/*
 * Implements `Hud` by forwarding every call one to one to a referenced `HUDController`. It has no
 * state, and `setEnabled` and the display calls act only through the controller.
 */
#include "app/shell/pill_hud.h"

#include "app/hud/hud_controller.h"

namespace quorvel {

void PillHud::showRecording(std::function<float()> level, double since, std::optional<Hotkey> handsFree) {
  controller_.showRecording(std::move(level), since, handsFree);
}

void PillHud::showTranscribing() { controller_.showTranscribing(); }

void PillHud::showMessage(const QString& symbol, const QString& text, const std::optional<QString>& detail,
                          std::optional<double> seconds) {
  controller_.showMessage(symbol, text, detail, seconds);
}

void PillHud::hide() { controller_.hide(); }

void PillHud::setEnabled(bool enabled) { controller_.setEnabled(enabled); }

}  // namespace quorvel
