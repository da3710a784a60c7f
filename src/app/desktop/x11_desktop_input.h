#pragma once

#include <QObject>

#include <memory>
#include <optional>

#include "app/desktop/desktop_input.h"
#include "app/desktop/x11_window_manager.h"
#include "platform/desktop/atspi_focus.h"
#include "platform/x11/lone_tap_guard.h"
#include "platform/x11/x11_focus_probe.h"
#include "platform/x11/x11_hotkey_monitor.h"
#include "platform/x11/x11_key_state.h"
#include "platform/x11/x11_secure_input.h"
#include "platform/x11/xtest_keystroke_sink.h"

namespace quorvel {

class AppIdentity;
class TypingReceipt;
class X11Connection;

// The input of an X11 session over one connection: XInput2 raw events for the hotkey, XTest
// for typing and the paste chord, Qt's clipboard, the focused window (and the accessible object
// the app in front reports on the accessibility bus, so two fields of one window differ; where
// it reports none, clicks into the window and Tab keys count as moving the focus inside it),
// and the passive grab probe. Asks the server afresh on every call and reconnects after it went
// away. The modifiers of our own paste chord are announced to our own hotkey source first.
class X11DesktopInput final : public DesktopInput {
 public:
  // `accessibility` may be null: the X focus window only.
  X11DesktopInput(std::unique_ptr<X11Connection> connection, std::shared_ptr<const AppIdentity> identity,
                  std::unique_ptr<AtspiFocus> accessibility);
  ~X11DesktopInput() override;

  // HotkeyMonitor. A refusal is logged; dictation then waits for the next launch. A connection
  // that breaks later (the server dropped us) is made again at once, and the hotkey heard on it.
  void start() override;
  void deliverEarlierThan(double time) override { hotkeys_.deliverEarlierThan(time); }
  // Right Alt and Right Super: a key that types nothing goes out while it is held.
  void guardLoneTap(std::uint16_t keyCode) override;
  // KeystrokeSink. A refused piece is logged by the sink (counts only, never the text). A
  // text's pieces go only to the window focused at `beginTyping`: each goes out once that window
  // is seen to have the focus still with no click into it or Tab key since, and the text stops
  // at the first piece after which it has not (no server grab: a stopped app must not hold up
  // every other client). While a menu of ours holds the keyboard, nothing is typed
  // (`caughtUp` is false until it closes). Into a field the app reports on the accessibility
  // bus, the next piece goes only once the field has shown the last one (`caughtUp` waits for
  // it), and the text stops where it did not.
  void beginTyping(const QString& text) override;
  Typed type(const QString& text) override;
  bool caughtUp() override;
  std::optional<Typed> taken() override;
  void endTyping() override;
  // xterm pastes neither CLIPBOARD chord: for it the clipboard's content is lent to PRIMARY too
  // (until the next write, or until the clipboard changes hands) and Shift+Insert goes out.
  Status paste(bool terminal) override;
  void write(const std::vector<PasteboardItem>& items) override;
  // Takes of what was written last by the app whose window had the focus then, so a paste
  // counts as landed only when the app it went to read it (not a clipboard manager).
  std::int64_t handedOut() const override { return clipboard_.handedOutTo(offerFor_); }
  // KeyState: none held when the server cannot be asked.
  std::uint64_t modifierFlags() const override;
  // FrontApp and FocusProbe.
  std::optional<std::string> identifier() const override;
  std::optional<std::int32_t> processID() const override;
  std::optional<std::string> windowClass() const override;
  std::optional<FocusedElement> current() const override;
  // SecureInputProbe: another client holds the keyboard grab (a grab of our own, a menu of
  // ours, a panel's drawing of our item's menu included, never counts); off when the server cannot be asked (typing then fails and says so).
  // The holder is named by its desktop entry when it is known and is not us.
  bool isEnabled() override;
  std::optional<SecureInputHolder> holder() override;
  // AccessibilityProbe: the display answers and offers XTEST and XInput 2.1, and, once started,
  // the hotkey is heard (asking connects again and tries to hear it again). The answer changes
  // unasked when the connection breaks. Once started, each reason it is not heard is logged
  // once, however often it is asked, and so is the hotkey heard again.
  Trust trust() override;
  void setOnChange(std::function<void()> handler) override { onChange_ = std::move(handler); }
  // WindowManager, on Qt's connection: the pill's window is Qt's.
  bool composited() override { return windowManager_.composited(); }
  void setOnWorkspaceChange(std::function<void()> handler) override {
    windowManager_.setOnWorkspaceChange(std::move(handler));
  }
  std::shared_ptr<RunningApps> runningApps(QDBusConnection bus, std::vector<std::string> busNames) override;
  void setPanelMenuShown(bool shown) override { panelMenuShown_ = shown; }

 private:
  std::unique_ptr<X11Connection> connection_;
  std::shared_ptr<const AppIdentity> identity_;
  std::unique_ptr<AtspiFocus> accessibility_;
  X11HotkeyMonitor hotkeys_;
  LoneTapGuard tapGuard_;
  XTestKeystrokeSink sink_;
  mutable X11KeyState keys_;
  mutable X11FocusProbe focus_;
  X11SecureInput grabs_;
  X11WindowManager windowManager_;
  // Where the current text's pieces go: the focus at its beginning (none: no text under way).
  std::optional<std::optional<FocusToken>> typingInto_;
  std::uint64_t typingMoves_ = 0;  // `focusMoves_` at its beginning
  std::shared_ptr<TypingReceipt> receipt_;  // what its field reported taking, where it reports
  // The accessible object focused, when it belongs to the app whose window has the focus.
  std::optional<AtspiFocus::Element> focusedField() const;
  // Gives PRIMARY back as it was before a paste lent it (cleared when it held a secret, or
  // nothing), unless someone selected something since.
  void returnPrimary();
  // The connection broke: a new one, with the hotkey and typing on it.
  void reconnect();
  // Connects again where the connection broke and, once started, hears the hotkey on it.
  Trust listen();
  // A menu of ours has the keyboard: one of our popups, or our item's menu as a panel draws it
  // (while another client holds the keyboard grab, which the panel takes for it).
  bool menuOfOursHoldsKeyboard();

  bool panelMenuShown_ = false;

  bool started_ = false;
  std::optional<Trust> told_;  // the answer last logged, once started
  std::function<void()> onChange_;

  std::uint64_t focusMoves_ = 0;             // clicks into the focused window and Tab keys
  ClipboardContent written_;                 // the clipboard as we last wrote it
  std::uint32_t offerFor_ = 0;               // the focused window as we last wrote it
  std::optional<ClipboardContent> primary_;  // PRIMARY as it was, while lent
  std::unique_ptr<QObject> context_;         // scopes the clipboard subscription
};

}  // namespace quorvel
