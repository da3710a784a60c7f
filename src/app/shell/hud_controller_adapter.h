#pragma once

#include "app/dictation/dictation_hud.h"

namespace quorvel {

class HUDController;

// The recording controller's pill, passed on to the app's HUDController. GUI thread only; the
// HUDController must outlive this.
class HUDControllerAdapter final : public DictationHUD {
 public:
  explicit HUDControllerAdapter(HUDController& controller) : controller_(controller) {}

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
