#include "app/desktop/x11_session.h"

#include <QApplication>
#include <QWidget>

#include <string_view>
#include <utility>

#include "platform/x11/x11_capabilities.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_log.h"

namespace quorvel {
namespace {

// For the log: why the hotkey is not heard.
std::string_view refusalText(AccessibilityProbe::Trust trust) {
  switch (trust) {
    case AccessibilityProbe::Trust::noDisplay: return "no X display answers";
    case AccessibilityProbe::Trust::missingExtensions: return "the X server lacks XTEST or XInput 2.1";
    case AccessibilityProbe::Trust::connectionLost: return "the connection to the X server was lost and cannot be made again yet";
    case AccessibilityProbe::Trust::hotkeyRefused: return "the X server refused the hotkey's key events";
    case AccessibilityProbe::Trust::trusted: break;
  }
  return "none";
}

// A menu of ours (the tray's fallback menu, a combo box's list) grabs the keyboard: keys typed
// meanwhile would reach it, not the app in front.
bool popupOfOursHoldsKeyboard() {
  return QApplication::activePopupWidget() != nullptr || QWidget::keyboardGrabber() != nullptr;
}

}  // namespace

X11Session::X11Session(std::unique_ptr<X11Connection> connection, std::shared_ptr<const AppIdentity> identity)
    : connection_(std::move(connection)),
      identity_(std::move(identity)),
      hotkeys_(*connection_),
      sink_(*connection_),
      focus_(*connection_),
      grabs_(*connection_) {
  connection_->startEventPump();
  // Our own chord's modifiers are not the user's.
  sink_.setInjectionObserver([this](std::uint8_t keycode, bool press) { hotkeys_.expectInjected(keycode, press); });
  hotkeys_.setOnFocusInput([this](X11HotkeyMonitor::FocusInput input) {
    // A Tab key goes to the focused window; a click counts where it lands in it.
    if (input == X11HotkeyMonitor::FocusInput::click && !focus_.pointerOnFocusedWindow()) return;
    ++focusMoves_;
  });
}

X11Session::~X11Session() = default;

void X11Session::start() {
  started_ = true;
  connection_->setOnLost([this] { reconnect(); });
  (void)listen();
}

void X11Session::reconnect() {
  (void)listen();
  if (onChange_) onChange_();
}

AccessibilityProbe::Trust X11Session::listen() {
  // The probe connects again first, so a server that is still gone costs no refusal of the
  // hotkey monitor's own.
  const X11Capabilities capabilities = probeX11Capabilities(*connection_);
  Trust now = Trust::trusted;
  if (!capabilities.reachable) {
    now = connection_->generation() == 0 ? Trust::noDisplay : Trust::connectionLost;
  } else if (!capabilities.sufficient()) {
    now = Trust::missingExtensions;
  } else if (started_ && !hotkeys_.running()) {
    if (hotkeys_.start().isOk()) {
      if (told_) x11Logger().info("the hotkey is heard again");
      (void)sink_.start();
    } else {
      now = connection_->broken() ? Trust::connectionLost : Trust::hotkeyRefused;
    }
  }
  if (!started_) return now;
  // Once for each outage, however often the status is asked meanwhile.
  if (now != Trust::trusted && told_ != now) x11Logger().error("the hotkey is not heard: %{public}s", refusalText(now));
  told_ = now;
  return now;
}

bool X11Session::menuOfOursHoldsKeyboard() {
  if (popupOfOursHoldsKeyboard()) return true;
  if (!panelMenuShown_) return false;
  const auto grabbed = grabs_.isEnabled();
  return grabbed.isOk() && grabbed.value();
}

}  // namespace quorvel
