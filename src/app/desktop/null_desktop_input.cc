#include "app/desktop/null_desktop_input.h"

#include "app/desktop/log_categories.h"
#include "platform/log/logger.h"

namespace quorvel {
namespace {

Logger inputLogger() { return Logger(kLogInsert); }

}  // namespace

NullDesktopInput::NullDesktopInput(std::string why) : DesktopInput(nullptr), why_(std::move(why)) {}

void NullDesktopInput::start() { inputLogger().error("hotkey monitor not started: %{public}s", why_); }

Status NullDesktopInput::unavailable(std::string_view what) const {
  inputLogger().error("%{public}s failed: %{public}s", std::string(what), why_);
  return Status(StatusCode::unavailable, why_);
}

KeystrokeSink::Typed NullDesktopInput::type(const QString&) { return {0, unavailable("typing")}; }

Status NullDesktopInput::paste(bool) { return unavailable("paste chord"); }

}  // namespace quorvel
