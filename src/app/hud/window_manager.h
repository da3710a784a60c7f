#pragma once

#include <functional>

namespace quorvel {

// What the pill needs to know of the desktop it shows on: whether a compositing manager runs
// (without one, transparency and opacity do nothing) and when the desktop switches workspaces.
// The desktop room answers it. GUI thread only.
class WindowManager {
 public:
  virtual ~WindowManager() = default;

  virtual bool composited() = 0;
  // Called on the GUI thread at each workspace switch; none to stop.
  virtual void setOnWorkspaceChange(std::function<void()> handler) = 0;
};

}  // namespace quorvel
