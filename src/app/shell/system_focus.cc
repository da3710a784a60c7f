#include "app/shell/system_focus.h"

#include <QDBusConnection>

#include "platform/desktop/app_identity.h"
#include "platform/desktop/atspi_focus.h"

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

SystemFocus::SystemFocus(X11Connection& connection, std::shared_ptr<const AppIdentity> identity)
    : SystemFocus(connection, std::move(identity), AtspiFocus::connect(QDBusConnection::sessionBus())) {}

SystemFocus::SystemFocus(X11Connection& connection, std::shared_ptr<const AppIdentity> identity,
                         std::unique_ptr<AtspiFocus> accessibility)
    : identity_(std::move(identity)), accessibility_(std::move(accessibility)), probe_(connection) {}

SystemFocus::~SystemFocus() = default;

std::optional<std::string> SystemFocus::identifier() const {
  const auto facts = probe_.focusedWindowFacts();
  if (!facts.isOk() || !facts.value()) return std::nullopt;
  return identity_->resolve(*facts.value());
}

std::optional<std::int32_t> SystemFocus::processID() const {
  const auto facts = probe_.focusedWindowFacts();
  if (!facts.isOk() || !facts.value() || facts.value()->pid <= 0) return std::nullopt;
  return facts.value()->pid;
}

std::optional<FocusedElement> SystemFocus::current() const {
  const auto token = probe_.focus();
  if (!token.isOk() || !token.value()) return std::nullopt;
  // The accessible object counts only when it belongs to the app whose window has the focus.
  if (const auto element = accessibility_ ? accessibility_->focused() : std::nullopt; element && element->pid > 0) {
    if (const auto pid = processID(); pid && *pid == element->pid) return FocusedElement{accessibleValue(*element)};
  }
  return FocusedElement{(std::uint64_t{token.value()->focus} << 32) | token.value()->client};
}

}  // namespace quorvel
