#include "app/desktop/desktop.h"

#include "app/desktop/desktop_input.h"

namespace quorvel {

Desktop::Desktop(DesktopDisplay display, Scheduler& scheduler, std::shared_ptr<const AppIdentity> identity)
    : input_(display.input(std::move(identity))), sound_(scheduler, {.server = {}, .lid = LidSwitch()}) {}

Desktop::~Desktop() = default;

HotkeyMonitor& Desktop::hotkeys() { return *input_; }
KeystrokeSink& Desktop::keystrokes() { return *input_; }
Pasteboard& Desktop::clipboard() { return *input_; }
KeyState& Desktop::keyState() { return *input_; }
FrontApp& Desktop::frontApp() { return *input_; }
FocusProbe& Desktop::focus() { return *input_; }
SecureInputProbe& Desktop::grabs() { return *input_; }
AccessibilityProbe& Desktop::accessibility() { return *input_; }
WindowManager& Desktop::windowManager() { return *input_; }

std::shared_ptr<RunningApps> Desktop::runningApps(QDBusConnection bus, std::vector<std::string> busNames) {
  return input_->runningApps(std::move(bus), std::move(busNames));
}

void Desktop::setPanelMenuShown(bool shown) { input_->setPanelMenuShown(shown); }

}  // namespace quorvel
