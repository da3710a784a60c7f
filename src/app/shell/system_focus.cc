#include "app/shell/system_focus.h"

#include "platform/desktop/app_identity.h"

namespace quorvel {

SystemFocus::SystemFocus(std::shared_ptr<const AppIdentity> identity) : identity_(std::move(identity)) {}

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
  return FocusedElement{(std::uint64_t{token.value()->focus} << 32) | token.value()->client};
}

}  // namespace quorvel
