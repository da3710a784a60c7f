#include "app/hud/desktop_hud.h"

#include "app/hud/accessible_announcer.h"
#include "app/hud/hud_controller.h"
#include "app/hud/hud_panel.h"
#include "app/hud/qt_hud_screens.h"
#include "app/hud/workspace_watcher.h"
#include "app/support/appearance.h"

namespace quorvel {

DesktopHUD::DesktopHUD(Scheduler& scheduler)
    : screens_(std::make_unique<QtHUDScreens>()), announcer_(std::make_unique<AccessibleAnnouncer>()) {
  controller_ = std::make_unique<HUDController>(HUDController::Environment{
      scheduler,
      *screens_,
      *announcer_,
      [](HUDModel& model) { return std::make_unique<HUDPanel>(model); },
      [] { return Appearance::current().reduceMotion.get(); },
  });
  workspaces_ = std::make_unique<WorkspaceWatcher>([controller = controller_.get()] { controller->followActiveSpace(); });
}

DesktopHUD::~DesktopHUD() = default;

}  // namespace quorvel
