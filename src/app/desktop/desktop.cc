/*
 * Builds every desktop seam at construction, depending on whether the X connection opened. With no
 * connection, each seam gets a null part, and the hotkey and typing parts are given the display's
 * reason. With a connection, one X11Session is shared by the X parts, and a single front-app part
 * serves both the front-app and focus seams and feeds typing. runningApps and setPanelMenuShown
 * fall back to X-less behaviour when the session is null.
 */
#include "app/desktop/desktop.h"

#include <QDBusConnection>

#include "app/desktop/desktop_running_apps.h"
#include "app/desktop/null_desktop_parts.h"
#include "app/desktop/x11_front_app.h"
#include "app/desktop/x11_grabs.h"
#include "app/desktop/x11_held_modifiers.h"
#include "app/desktop/x11_hotkeys.h"
#include "app/desktop/x11_pasteboard.h"
#include "app/desktop/x11_session.h"
#include "app/desktop/x11_typing.h"
#include "app/desktop/x11_window_manager.h"
#include "platform/desktop/atspi_focus.h"
#include "platform/x11/client_windows.h"
#include "platform/x11/x11_connection.h"

namespace quorvel {

Desktop::Desktop(DesktopDisplay display, Scheduler& scheduler, std::shared_ptr<const AppIdentity> identity)
    : sound_(scheduler, {.server = {}, .lid = LidSwitch()}) {
  std::unique_ptr<X11Connection> connection = display.take();
  if (!connection) {
    hotkeys_ = std::make_unique<NullHotkeys>(display.why());
    accessibility_ = std::make_shared<NullAccessibility>();
    // Even without X, the clipboard is an X11Pasteboard, built over a null session rather than as
    // a null part.
    clipboard_ = std::make_unique<X11Pasteboard>(nullptr);
    keystrokes_ = std::make_unique<NullTyping>(display.why());
    keyState_ = std::make_unique<NullKeyState>();
    auto front = std::make_shared<NullFrontApp>();
    frontApp_ = front;
    focus_ = front;
    grabs_ = std::make_unique<NullGrabs>();
    windowManager_ = std::make_unique<NullWindowManager>();
    return;
  }
  // The session takes ownership of the connection. Every X part below is built over it, so it must
  // exist first.
  session_ = std::make_shared<X11Session>(std::move(connection), std::move(identity));
  accessibility_ = session_;
  hotkeys_ = std::make_unique<X11Hotkeys>(*session_);
  clipboard_ = std::make_unique<X11Pasteboard>(session_.get());
  auto front = std::make_shared<X11FrontApp>(*session_, AtspiFocus::connect(QDBusConnection::sessionBus()));
  // Typing needs the clipboard and the front app, so both are made before it.
  keystrokes_ = std::make_unique<X11Typing>(*session_, *clipboard_, *front);
  keyState_ = std::make_unique<X11HeldModifiers>(*session_);
  frontApp_ = front;
  focus_ = front;
  grabs_ = std::make_unique<X11Grabs>(*session_);
  // On Qt's connection: the pill's window is Qt's.
  windowManager_ = std::make_unique<X11WindowManager>();
}

Desktop::~Desktop() = default;

HotkeyMonitor& Desktop::hotkeys() { return *hotkeys_; }
KeystrokeSink& Desktop::keystrokes() { return *keystrokes_; }
Pasteboard& Desktop::clipboard() { return *clipboard_; }
KeyState& Desktop::keyState() { return *keyState_; }
FrontApp& Desktop::frontApp() { return *frontApp_; }
FocusProbe& Desktop::focus() { return *focus_; }
SecureInputProbe& Desktop::grabs() { return *grabs_; }
AccessibilityProbe& Desktop::accessibility() { return *accessibility_; }
WindowManager& Desktop::windowManager() { return *windowManager_; }

std::shared_ptr<RunningApps> Desktop::runningApps(QDBusConnection bus, std::vector<std::string> busNames) {
  // Without X: the bus names alone.
  if (!session_) return std::make_shared<DesktopRunningApps>(nullptr, nullptr, std::move(bus), std::move(busNames));
  return std::make_shared<DesktopRunningApps>(std::make_unique<ClientWindows>(session_->connection()),
                                              session_->identity(), std::move(bus), std::move(busNames));
}

void Desktop::setPanelMenuShown(bool shown) {
  // Without X there is no session to tell, so the call does nothing.
  if (session_) session_->setPanelMenuShown(shown);
}

}  // namespace quorvel
