#pragma once

#include "app/dictation/hud.h"

namespace quorvel {

class HUDController;

// The recording pill as the recording controller drives it. GUI thread only; the controller
// must outlive this.
class PillHud final : public Hud {
 public:
  explicit PillHud(HUDController& controller) : controller_(controller) {}

  void showRecording(std::function<float()> level, double since, std::optional<Hotkey> handsFree) override;
  void showTranscribing() override;
  void showMessage(const QString& symbol, const QString& text, const std::optional<QString>& detail,
                   std::optional<double> seconds) override;
  void hide() override;
  void setEnabled(bool enabled) override;

 private:
  HUDController& controller_;
};

}  // namespace quorvel
