#pragma once

#include <functional>
#include <memory>

#include <QColor>
#include <QImage>

#include "app/design/login_item_control.h"

namespace quorvel {

class AppModel;
class ConfigStore;
class Scheduler;
class UrlOpener;

// What the onboarding page works with. The pointers are not owned and must outlive every page
// made with them; GUI thread only.
struct OnboardingDependencies {
  ConfigStore* config = nullptr;
  AppModel* model = nullptr;
  // Runs the 1.0 s permission poll while the page is shown.
  Scheduler* scheduler = nullptr;
  LoginItemControl loginItem;
  // Opens the terms and privacy pages; the page offers it no other address.
  std::shared_ptr<UrlOpener> urls;
  // The status item's idle glyph, 18 × 18, in `foreground` at `scale` device pixels per pixel
  // (the shell's StatusGlyphImage::render for IconState::idle); a blank glyph when unset.
  std::function<QImage(const QColor& foreground, qreal scale)> idleGlyph;
};

}  // namespace quorvel
