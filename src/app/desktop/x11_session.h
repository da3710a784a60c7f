#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/state/accessibility_probe.h"
#include "platform/x11/x11_focus_probe.h"
#include "platform/x11/x11_hotkey_monitor.h"
#include "platform/x11/x11_secure_input.h"
#include "platform/x11/xtest_keystroke_sink.h"

namespace quorvel {

class AppIdentity;
class X11Connection;

// The app's one connection to the X server and what the desktop's X parts share over it: the
// hotkey's raw events (which count the clicks into the focused window and the Tab keys), the
// XTest keys, the focused window, the keyboard grab, and whether a menu of ours holds the
// keyboard. Asks the server afresh on every call and reconnects after it went away, with the
// hotkey and typing on the new connection; as the AccessibilityProbe it says why they are not
// available. The modifiers of our own keys are announced to our own hotkey source first.
// GUI thread only; made after the QGuiApplication.
class X11Session final : public AccessibilityProbe {
 public:
  // `identity` names the apps in front (null: none is named).
  X11Session(std::unique_ptr<X11Connection> connection, std::shared_ptr<const AppIdentity> identity);
  ~X11Session() override;
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  X11Connection& connection() { return *connection_; }
  const std::shared_ptr<const AppIdentity>& identity() const { return identity_; }
  X11HotkeyMonitor& hotkeys() { return hotkeys_; }
  XTestKeystrokeSink& keys() { return sink_; }
  X11FocusProbe& focus() { return focus_; }
  X11SecureInput& grabs() { return grabs_; }

  // Hears the hotkey from now on. A refusal is logged; dictation then waits for the next
  // launch. A connection that breaks later (the server dropped us) is made again at once, and
  // the hotkey heard on it.
  void start();
  // Clicks into the focused window and Tab keys, as far as the events read in so far tell.
  std::uint64_t focusMoves() const { return focusMoves_; }
  // A menu of ours has the keyboard: one of our popups, or our item's menu as a panel draws it
  // (while another client holds the keyboard grab, which the panel takes for it).
  bool menuOfOursHoldsKeyboard();
  // A panel opened (or closed) our status item's menu, which it draws itself and holds the
  // keyboard for.
  void setPanelMenuShown(bool shown) { panelMenuShown_ = shown; }

  // AccessibilityProbe: the display answers and offers XTEST and XInput 2.1, and, once started,
  // the hotkey is heard (asking connects again and tries to hear it again). The answer changes
  // unasked when the connection breaks. Once started, each reason it is not heard is logged
  // once, however often it is asked, and so is the hotkey heard again.
  Trust trust() override { return listen(); }
  void setOnChange(std::function<void()> handler) override { onChange_ = std::move(handler); }

 private:
  // The connection broke: a new one, with the hotkey and typing on it.
  void reconnect();
  // Connects again where the connection broke and, once started, hears the hotkey on it.
  Trust listen();

  std::unique_ptr<X11Connection> connection_;
  std::shared_ptr<const AppIdentity> identity_;
  X11HotkeyMonitor hotkeys_;
  XTestKeystrokeSink sink_;
  X11FocusProbe focus_;
  X11SecureInput grabs_;

  bool panelMenuShown_ = false;
  bool started_ = false;
  std::optional<Trust> told_;  // the answer last logged, once started
  std::function<void()> onChange_;
  std::uint64_t focusMoves_ = 0;  // clicks into the focused window and Tab keys
};

}  // namespace quorvel
