#include "app/desktop/x11_desktop_input.h"

#include <QApplication>
#include <QClipboard>
#include <QWidget>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "app/desktop/desktop_running_apps.h"
#include "platform/desktop/app_identity.h"
#include "platform/desktop/typing_receipt.h"
#include "platform/x11/client_windows.h"
#include "platform/x11/modifier_keys.h"
#include "platform/x11/x11_capabilities.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_log.h"

namespace quorvel {
namespace {

std::u16string_view units(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// An accessible object's value: a hash of where it lives on the bus, with the top bit set, which
// an X value (a window id, below 2^29, in the high half) never has.
std::uint64_t accessibleValue(const AtspiFocus::Element& element) {
  std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
  const auto mix = [&](const std::string& text) {
    for (const unsigned char c : text) hash = (hash ^ c) * 0x100000001b3u;
    hash = (hash ^ 0xffu) * 0x100000001b3u;  // keeps ("ab", "c") apart from ("a", "bc")
  };
  mix(element.busName);
  mix(element.path);
  return hash | (std::uint64_t{1} << 63);
}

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

Status focusLeftStatus() { return Status(StatusCode::failedPrecondition, "the focus left the window typed into"); }

// A menu of ours (the tray's fallback menu, a combo box's list) grabs the keyboard: keys typed
// meanwhile would reach it, not the app in front.
bool popupOfOursHoldsKeyboard() {
  return QApplication::activePopupWidget() != nullptr || QWidget::keyboardGrabber() != nullptr;
}

// WM_CLASS classes of the terminals that paste only PRIMARY from the keyboard.
bool pastesPrimaryOnly(const WindowFacts& facts) {
  return facts.wmClassClass == "XTerm" || facts.wmClassClass == "UXTerm";
}

}  // namespace

X11DesktopInput::X11DesktopInput(std::unique_ptr<X11Connection> connection, std::shared_ptr<const AppIdentity> identity,
                                 std::unique_ptr<AtspiFocus> accessibility)
    : DesktopInput(connection.get()),
      connection_(std::move(connection)),
      identity_(std::move(identity)),
      accessibility_(std::move(accessibility)),
      hotkeys_(*connection_),
      tapGuard_(*connection_),
      sink_(*connection_),
      keys_(*connection_),
      focus_(*connection_),
      grabs_(*connection_),
      context_(std::make_unique<QObject>()) {
  connection_->startEventPump();
  hotkeys_.setOnFlagsChanged([this](std::uint64_t flags, std::uint16_t keyCode, double time) {
    Q_EMIT flagsChanged(flags, keyCode, time);
  });
  // Our own chord's modifiers are not the user's.
  sink_.setInjectionObserver([this](std::uint8_t keycode, bool press) { hotkeys_.expectInjected(keycode, press); });
  hotkeys_.setOnFocusInput([this](X11HotkeyMonitor::FocusInput input) {
    // A Tab key goes to the focused window; a click counts where it lands in it.
    if (input == X11HotkeyMonitor::FocusInput::click && !focus_.pointerOnFocusedWindow()) return;
    ++focusMoves_;
  });
  QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, context_.get(), [this](QClipboard::Mode mode) {
    if (mode == QClipboard::Clipboard && primary_ && !clipboard_.owns(X11Clipboard::Selection::clipboard))
      returnPrimary();
  });
}

X11DesktopInput::~X11DesktopInput() { returnPrimary(); }

void X11DesktopInput::start() {
  started_ = true;
  connection_->setOnLost([this] { reconnect(); });
  (void)listen();
}

void X11DesktopInput::reconnect() {
  (void)listen();
  if (onChange_) onChange_();
}

AccessibilityProbe::Trust X11DesktopInput::listen() {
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

void X11DesktopInput::guardLoneTap(std::uint16_t keyCode) {
  const auto& keys = modifierKeys();
  const auto key = std::find_if(keys.begin(), keys.end(), [&](const ModifierKey& k) { return k.keyCode == keyCode; });
  tapGuard_.guard(key != keys.end() ? key->xKeycode : 0);
}

void X11DesktopInput::beginTyping(const QString& text) {
  const auto focus = focus_.focus();
  typingInto_ = focus.isOk() ? focus.value() : std::nullopt;
  // Clicks and Tab keys the reply above read in came before the text.
  connection_->dispatchEvents();
  typingMoves_ = focusMoves_;
  const auto field = focusedField();
  receipt_ = field ? accessibility_->watchTyping(*field) : nullptr;
  sink_.beginTyping(units(text));
}

KeystrokeSink::Typed X11DesktopInput::type(const QString& text) {
  if (menuOfOursHoldsKeyboard()) return {};
  // A program may hold keys and apply them to the field focused later: a piece goes out only
  // once the field has shown the last, so at most one piece can go astray.
  if (const auto state = receipt_ ? receipt_->state() : TypingReceipt::State::confirmed;
      state == TypingReceipt::State::stopped) {
    return {0, receipt_->why(), true};
  } else if (state == TypingReceipt::State::waiting) {
    return {};
  }
  if (Status s = connection_->restore(); !s.isOk()) return {0, std::move(s)};
  // No server grab: a client stopped while it holds one freezes every other client. The focus
  // is checked right before the keys go out, and again once the server has taken them.
  Status left;  // why the focus is no longer where the text began
  Status unreadable;
  const auto stillThere = [&] {
    if (!typingInto_) return true;
    const auto focus = focus_.focus();
    if (!focus.isOk()) {
      unreadable = focus.status();
      return false;
    }
    if (focus.value() != *typingInto_) {
      left = focusLeftStatus();
      return false;
    }
    // The reply above read in every click and Tab key before it; the app may not have named
    // the field it moved to yet.
    connection_->dispatchEvents();
    if (focusMoves_ != typingMoves_) {
      left = Status(StatusCode::failedPrecondition, "the focus may have moved inside the window typed into");
      return false;
    }
    return true;
  };
  if (!stillThere()) return {0, left.isOk() ? unreadable : left, !left.isOk()};
  const auto sent = sink_.type(units(text), stillThere);
  const auto typed = static_cast<qsizetype>(sent.units);
  if (receipt_) receipt_->sent(units(text).substr(0, sent.units));
  // A move while the keys were on their way stops the text there.
  if (sent.status.isOk() && typed > 0 && left.isOk()) (void)stillThere();
  if (!left.isOk()) return {typed, left, true};
  if (!unreadable.isOk()) return {typed, unreadable};
  return {typed, sent.status};
}

bool X11DesktopInput::caughtUp() {
  if (receipt_ && receipt_->state() == TypingReceipt::State::waiting) return false;
  return !menuOfOursHoldsKeyboard() && sink_.caughtUp();
}

std::optional<KeystrokeSink::Typed> X11DesktopInput::taken() {
  if (!receipt_) return std::nullopt;
  const bool stopped = receipt_->state() == TypingReceipt::State::stopped;
  return Typed{static_cast<qsizetype>(receipt_->confirmedUnits()), stopped ? receipt_->why() : Status(), stopped};
}

bool X11DesktopInput::menuOfOursHoldsKeyboard() {
  if (popupOfOursHoldsKeyboard()) return true;
  if (!panelMenuShown_) return false;
  const auto grabbed = grabs_.isEnabled();
  return grabbed.isOk() && grabbed.value();
}

void X11DesktopInput::endTyping() {
  typingInto_.reset();
  receipt_.reset();
  (void)sink_.endTyping();
}

Status X11DesktopInput::paste(bool terminal) {
  using Chord = XTestKeystrokeSink::PasteChord;
  const auto facts = focus_.focusedWindowFacts();
  if (!facts.isOk() || !facts.value() || !pastesPrimaryOnly(*facts.value()))
    return sink_.paste(terminal ? Chord::controlShiftV : Chord::controlV);
  if (!primary_) {
    auto before = clipboard_.read(X11Clipboard::Selection::primary);
    primary_ = before.isOk() ? std::move(before).value() : ClipboardContent{};
  }
  clipboard_.write(written_, X11Clipboard::Selection::primary);
  return sink_.paste(Chord::shiftInsert);
}

void X11DesktopInput::write(const std::vector<PasteboardItem>& items) {
  returnPrimary();
  written_ = items.empty() ? ClipboardContent{} : items.front().entries;
  const auto focus = focus_.focus();
  offerFor_ = focus.isOk() && focus.value() ? focus.value()->focus : 0;
  DesktopInput::write(items);
}

void X11DesktopInput::returnPrimary() {
  if (!primary_) return;
  const ClipboardContent before = std::exchange(*primary_, {});
  primary_.reset();
  if (!clipboard_.owns(X11Clipboard::Selection::primary)) return;
  clipboard_.write(PasteboardItem{before}.secret() ? ClipboardContent{} : before, X11Clipboard::Selection::primary);
}

std::uint64_t X11DesktopInput::modifierFlags() const {
  const auto flags = keys_.currentFlags();
  return flags.isOk() ? flags.value() : 0;
}

std::optional<std::string> X11DesktopInput::identifier() const {
  const auto facts = focus_.focusedWindowFacts();
  if (!facts.isOk() || !facts.value()) return std::nullopt;
  return identity_->resolve(*facts.value());
}

std::optional<std::int32_t> X11DesktopInput::processID() const {
  const auto facts = focus_.focusedWindowFacts();
  if (!facts.isOk() || !facts.value() || facts.value()->pid <= 0) return std::nullopt;
  return facts.value()->pid;
}

std::optional<std::string> X11DesktopInput::windowClass() const {
  const auto facts = focus_.focusedWindowFacts();
  if (!facts.isOk() || !facts.value() || facts.value()->wmClassClass.empty()) return std::nullopt;
  return facts.value()->wmClassClass;
}

std::optional<FocusedElement> X11DesktopInput::current() const {
  const auto token = focus_.focus();
  if (!token.isOk() || !token.value()) return std::nullopt;
  // Clicks and Tab keys the reply above read in count before the element is named.
  connection_->dispatchEvents();
  FocusedElement focused((std::uint64_t{token.value()->focus} << 32) | token.value()->client, focusMoves_);
  if (const auto element = focusedField()) focused.accessible = accessibleValue(*element);
  return focused;
}

std::optional<AtspiFocus::Element> X11DesktopInput::focusedField() const {
  const auto element = accessibility_ ? accessibility_->focused() : std::nullopt;
  if (!element || element->pid <= 0) return std::nullopt;
  const auto pid = processID();
  return pid && *pid == element->pid ? element : std::nullopt;
}

bool X11DesktopInput::isEnabled() {
  // Our own menus grab the keyboard too; they are no password prompt (typing waits for them).
  if (menuOfOursHoldsKeyboard()) return false;
  const auto enabled = grabs_.isEnabled();
  return enabled.isOk() && enabled.value();
}

std::optional<SecureInputHolder> X11DesktopInput::holder() {
  const auto facts = grabs_.holder();
  if (!facts || facts->pid <= 0 || facts->pid == ::getpid()) return std::nullopt;
  SecureInputHolder holder{.pid = facts->pid};
  if (!facts->wmClassClass.empty()) holder.wmClass = facts->wmClassClass;
  if (auto id = identity_->resolve(*facts)) {
    if (const DesktopEntry* entry = identity_->index()->find(*id); entry != nullptr && !entry->name.empty()) {
      holder.name = QString::fromStdString(entry->name);
    }
    holder.bundleID = std::move(id);
  }
  return holder;
}

AccessibilityProbe::Trust X11DesktopInput::trust() { return listen(); }

std::shared_ptr<RunningApps> X11DesktopInput::runningApps(QDBusConnection bus, std::vector<std::string> busNames) {
  return std::make_shared<DesktopRunningApps>(std::make_unique<ClientWindows>(*connection_), identity_, std::move(bus),
                                              std::move(busNames));
}

}  // namespace quorvel
