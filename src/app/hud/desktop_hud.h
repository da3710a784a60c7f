#pragma once

#include <memory>

namespace quorvel {

class AccessibleAnnouncer;
class HUDController;
class QtHUDScreens;
class Scheduler;
class WindowManager;

// The app's recording pill, wired to the real desktop: Qt's screens and pointer, the
// accessibility bus, the HUDPanel window and the window manager (its compositor and workspace
// switches). GUI thread; `windowManager` must outlive the object.
class DesktopHUD {
 public:
  DesktopHUD(Scheduler& scheduler, WindowManager& windowManager);
  ~DesktopHUD();
  DesktopHUD(const DesktopHUD&) = delete;
  DesktopHUD& operator=(const DesktopHUD&) = delete;

  HUDController& controller() { return *controller_; }

 private:
  std::unique_ptr<QtHUDScreens> screens_;
  std::unique_ptr<AccessibleAnnouncer> announcer_;
  WindowManager& windowManager_;
  std::unique_ptr<HUDController> controller_;
};

}  // namespace quorvel
