#pragma once

#include <memory>

namespace quorvel {

class AccessibleAnnouncer;
class HUDController;
class QtHUDScreens;
class Scheduler;
class WorkspaceWatcher;

// The app's recording pill, wired to the real desktop: Qt's screens and pointer, the
// accessibility bus, the HUDPanel window and the workspace switches. GUI thread.
class DesktopHUD {
 public:
  explicit DesktopHUD(Scheduler& scheduler);
  ~DesktopHUD();
  DesktopHUD(const DesktopHUD&) = delete;
  DesktopHUD& operator=(const DesktopHUD&) = delete;

  HUDController& controller() { return *controller_; }

 private:
  std::unique_ptr<QtHUDScreens> screens_;
  std::unique_ptr<AccessibleAnnouncer> announcer_;
  std::unique_ptr<HUDController> controller_;
  std::unique_ptr<WorkspaceWatcher> workspaces_;
};

}  // namespace quorvel
