#include "app/desktop/x11_front_app.h"

#include "app/desktop/x11_session.h"
#include "platform/desktop/app_identity.h"
#include "platform/desktop/atspi_focus.h"
#include "platform/desktop/typing_receipt.h"
#include "platform/x11/x11_connection.h"

namespace quorvel {
namespace {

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

}  // namespace

X11FrontApp::X11FrontApp(X11Session& session, std::unique_ptr<AtspiFocus> accessibility)
    : session_(session), accessibility_(std::move(accessibility)) {}

X11FrontApp::~X11FrontApp() = default;

std::optional<std::string> X11FrontApp::identifier() const {
  const auto facts = session_.focus().focusedWindowFacts();
  if (!facts.isOk() || !facts.value()) return std::nullopt;
  return session_.identity()->resolve(*facts.value());
}

std::optional<std::int32_t> X11FrontApp::processID() const {
  const auto facts = session_.focus().focusedWindowFacts();
  if (!facts.isOk() || !facts.value() || facts.value()->pid <= 0) return std::nullopt;
  return facts.value()->pid;
}

std::optional<std::string> X11FrontApp::windowClass() const {
  const auto facts = session_.focus().focusedWindowFacts();
  if (!facts.isOk() || !facts.value() || facts.value()->wmClassClass.empty()) return std::nullopt;
  return facts.value()->wmClassClass;
}

std::optional<FocusedElement> X11FrontApp::current() const {
  const auto token = session_.focus().focus();
  if (!token.isOk() || !token.value()) return std::nullopt;
  // Clicks and Tab keys the reply above read in count before the element is named.
  session_.connection().dispatchEvents();
  FocusedElement focused((std::uint64_t{token.value()->focus} << 32) | token.value()->client, session_.focusMoves());
  if (const auto element = focusedField()) focused.accessible = accessibleValue(*element);
  return focused;
}

std::shared_ptr<TypingReceipt> X11FrontApp::watchTyping() const {
  const auto field = focusedField();
  return field ? accessibility_->watchTyping(*field) : nullptr;
}

std::optional<AtspiFocus::Element> X11FrontApp::focusedField() const {
  const auto element = accessibility_ ? accessibility_->focused() : std::nullopt;
  if (!element || element->pid <= 0) return std::nullopt;
  const auto pid = processID();
  return pid && *pid == element->pid ? element : std::nullopt;
}

}  // namespace quorvel
