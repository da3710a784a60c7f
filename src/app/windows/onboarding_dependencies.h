#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include <QColor>
#include <QImage>

#include "app/design/login_item_control.h"

namespace quorvel {

class AppModel;
class ConfigStore;
class Scheduler;

// What the onboarding page works with. The pointers are not owned and must outlive every page
// made with them; GUI thread only.
struct OnboardingDependencies {
  ConfigStore* config = nullptr;
  AppModel* model = nullptr;
  // Runs the 1.0 s permission poll while the page is shown.
  Scheduler* scheduler = nullptr;
  LoginItemControl loginItem;
  // A file `name`.`ext` shipped with the app (the terms of use and the privacy statement), or none.
  std::function<std::optional<std::filesystem::path>(std::string_view name, std::string_view ext)> resource;
  // The status item's idle glyph, 18 × 18, in `foreground` at `scale` device pixels per pixel
  // (the shell's StatusGlyphImage::render for IconState::idle); a blank glyph when unset.
  std::function<QImage(const QColor& foreground, qreal scale)> idleGlyph;
};

}  // namespace quorvel
