#pragma once

#include <QDBusConnection>

#include <memory>
#include <string>
#include <vector>

#include "app/dictation/focus_probe.h"
#include "app/dictation/front_app.h"
#include "app/dictation/hotkey_monitor.h"
#include "app/dictation/key_state.h"
#include "app/dictation/keystroke_sink.h"
#include "app/dictation/pasteboard.h"
#include "app/dictation/secure_input_probe.h"
#include "app/hud/window_manager.h"
#include "app/state/accessibility_probe.h"
#include "app/state/running_apps.h"
#include "platform/x11/x11_clipboard.h"

namespace quorvel {

class X11Connection;

// The desktop's input, chosen once at start: the hotkey, typing and the paste chord, the
// clipboard, the key state, the app and element in front and the secure-input probe, all over
// one connection to the display, and what the pill needs to know of the window manager. Our
// own injected keys never reach our own hotkey source. GUI thread only; made after the
// QGuiApplication.
class DesktopInput : public HotkeyMonitor,
                     public KeystrokeSink,
                     public Pasteboard,
                     public KeyState,
                     public FrontApp,
                     public FocusProbe,
                     public SecureInputProbe,
                     public AccessibilityProbe,
                     public WindowManager {
 public:
  // The apps running in the session: the window manager's client list read on this input's
  // connection (none without X), and those among `busNames` that own their name on `bus`. It
  // must not outlive this input.
  virtual std::shared_ptr<RunningApps> runningApps(QDBusConnection bus, std::vector<std::string> busNames) = 0;
  // A panel opened (or closed) our status item's menu, which it draws itself and holds the
  // keyboard for: a menu of ours, which typing waits for and which is no secure input.
  virtual void setPanelMenuShown(bool shown) { (void)shown; }

  // The CLIPBOARD selection as one item (X holds one per selection). An owner that does not
  // answer reads as empty (the clipboard logs it).
  std::vector<PasteboardItem> read() final;
  void write(const std::vector<PasteboardItem>& items) override;
  std::int64_t changeCount() const final { return clipboard_.changeCount(); }

 protected:
  // `connection` (null: Qt's clipboard is not on X) must outlive the object.
  explicit DesktopInput(X11Connection* connection) : clipboard_(connection) {}

  X11Clipboard clipboard_;
};

}  // namespace quorvel
