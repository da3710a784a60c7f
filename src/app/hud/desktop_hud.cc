/*
 * Builds the pill's controller from Qt-backed screens, an accessibility announcer, a factory that
 * makes HUDPanel windows and the appearance's reduce-motion setting, then routes the window
 * manager's workspace switches to it.
 */
#include "app/hud/desktop_hud.h"

#include "app/hud/accessible_announcer.h"
#include "app/hud/hud_controller.h"
#include "app/hud/hud_panel.h"
#include "app/hud/qt_hud_screens.h"
#include "app/hud/window_manager.h"
#include "app/support/appearance.h"

namespace quorvel {

DesktopHUD::DesktopHUD(Scheduler& scheduler, WindowManager& windowManager)
    : screens_(std::make_unique<QtHUDScreens>()),
      announcer_(std::make_unique<AccessibleAnnouncer>()),
      windowManager_(windowManager) {
  controller_ = std::make_unique<HUDController>(HUDController::Environment{
      scheduler,
      *screens_,
      *announcer_,
      [&windowManager](HUDModel& model) { return std::make_unique<HUDPanel>(model, windowManager); },
      [] { return Appearance::current().reduceMotion.get(); },
  });
  // The callback holds a raw controller pointer, so the destructor clears it before the members
  // go, and the window manager never calls into a destroyed controller.
  windowManager_.setOnWorkspaceChange([controller = controller_.get()] { controller->followActiveSpace(); });
}

DesktopHUD::~DesktopHUD() { windowManager_.setOnWorkspaceChange({}); }

}  // namespace quorvel
