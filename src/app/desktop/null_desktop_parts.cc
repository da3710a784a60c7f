/*
 * Holds the logging bodies of the null hotkey and typing parts, each logged under the insert
 * category with the reason the failed connection gave.
 */
#include "app/desktop/null_desktop_parts.h"

#include "app/desktop/log_categories.h"
#include "platform/log/logger.h"

namespace quorvel {
namespace {

Logger inputLogger() { return Logger(kLogInsert); }

}  // namespace

void NullHotkeys::start() { inputLogger().error("hotkey monitor not started: %{public}s", why_); }

Status NullTyping::unavailable(std::string_view what) const {
  // Logs the action and the reason, then returns the same reason as an unavailable status so the
  // caller sees it too.
  inputLogger().error("%{public}s failed: %{public}s", std::string(what), why_);
  return Status(StatusCode::unavailable, why_);
}

KeystrokeSink::Typed NullTyping::type(const QString&) { return {0, unavailable("typing")}; }

Status NullTyping::paste(bool) { return unavailable("paste chord"); }

}  // namespace quorvel
