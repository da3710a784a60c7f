#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "shared/hotkey.h"

namespace quorvel {

// The recording pill as the recording controller drives it (the app's is HUDController).
// GUI thread only.
class DictationHUD {
 public:
  virtual ~DictationHUD() = default;

  // `level` is polled while the pill shows (0…1); `since` is the recording's start in uptime
  // seconds; `handsFree` is the hotkey of a hands-free recording, none for push-to-talk.
  virtual void showRecording(std::function<float()> level, double since,
                             std::optional<Hotkey> handsFree) = 0;
  virtual void showTranscribing() = 0;
  // `symbol` names the message's glyph; the pill hides after `seconds`, or stays without.
  virtual void showMessage(const QString& symbol, const QString& text,
                           const std::optional<QString>& detail, std::optional<double> seconds) = 0;
  virtual void hide() = 0;
  // The `hud` setting: when false only hands-free recordings and messages show.
  virtual void setEnabled(bool enabled) = 0;
};

}  // namespace quorvel
