#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>

#include "app/hud/window_manager.h"

namespace quorvel {

// The window manager's facts as Qt's own X connection sees them: the pill's window is Qt's,
// and Qt already listens for the root window's property changes (for the work area), where a
// workspace switch shows as a change of _NET_CURRENT_DESKTOP. Without an X11 display: not
// composited, and no switch is heard. GUI thread; its filter is installed while it lives.
class X11WindowManager final : public WindowManager, private QAbstractNativeEventFilter {
 public:
  X11WindowManager();
  ~X11WindowManager() override;
  X11WindowManager(const X11WindowManager&) = delete;
  X11WindowManager& operator=(const X11WindowManager&) = delete;

  // A compositing manager owns _NET_WM_CM_S<n> for the display's screen.
  bool composited() override;
  void setOnWorkspaceChange(std::function<void()> handler) override;

 private:
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  std::function<void()> changed_;
  std::uint32_t root_ = 0;
  std::uint32_t atom_ = 0;  // 0 without X11
};

}  // namespace quorvel
