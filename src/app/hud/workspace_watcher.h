#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>

namespace quorvel {

// Calls `changed` when the desktop switches workspaces (the root window's _NET_CURRENT_DESKTOP
// changes). Does nothing without an X11 display. GUI thread; installed while it lives.
class WorkspaceWatcher final : public QAbstractNativeEventFilter {
 public:
  explicit WorkspaceWatcher(std::function<void()> changed);
  ~WorkspaceWatcher() override;
  WorkspaceWatcher(const WorkspaceWatcher&) = delete;
  WorkspaceWatcher& operator=(const WorkspaceWatcher&) = delete;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  std::function<void()> changed_;
  std::uint32_t root_ = 0;
  std::uint32_t atom_ = 0;  // 0 without X11
};

}  // namespace quorvel
