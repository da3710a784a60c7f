#pragma once

#include <QString>

#include "app/state/accessibility_probe.h"
#include "app/state/app_model.h"
#include "app/state/permissions.h"
#include "shared/hotkey.h"

namespace quorvel {

// The app state the status item shows, read from the model and the settings at one moment.
struct StatusFacts {
  AppModel::Dictation dictation;
  AppModel::EngineStatus engineStatus;
  AccessibilityProbe::Trust accessibility = AccessibilityProbe::Trust::noDisplay;
  Permissions::Microphone microphone = Permissions::Microphone::unknown;
  Hotkey hotkey = Hotkey::rightCommand;

  static StatusFacts of(const AppModel& model, Hotkey hotkey);
  bool accessibilityGranted() const { return accessibility == AccessibilityProbe::Trust::trusted; }
};

// Which glyph the status item shows.
enum class IconState { idle, recording, processing, error, paused };

// The palette role of the menu header's dot.
enum class DotRole { success, record, warning, text3 };

struct StatusPresentation {
  StatusPresentation() = delete;

  static IconState iconState(const StatusFacts& facts);
  // The tooltip and the menu header, in the user's language.
  static QString statusLine(const StatusFacts& facts);
  static DotRole dot(IconState state);
  // The glyph's accessible name.
  static QString description(IconState state);
};

}  // namespace quorvel
