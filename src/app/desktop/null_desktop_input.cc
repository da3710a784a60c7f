/*
 * The input used when no X server answers. Starting the hotkey, typing and the paste chord each
 * log the stored reason, and the two typing calls also return it as an unavailable status.
 */
#include "app/desktop/null_desktop_input.h"

#include "app/desktop/desktop_running_apps.h"
#include "app/desktop/log_categories.h"
#include "platform/log/logger.h"
#include "platform/x11/client_windows.h"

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

// Returns 0 as the Typed's first value, together with the unavailable status.
KeystrokeSink::Typed NullDesktopInput::type(const QString&) { return {0, unavailable("typing")}; }

Status NullDesktopInput::paste(bool) { return unavailable("paste chord"); }

std::shared_ptr<RunningApps> NullDesktopInput::runningApps(QDBusConnection bus, std::vector<std::string> busNames) {
  // A null window source and null identity leave only the watched bus names that are registered.
  return std::make_shared<DesktopRunningApps>(nullptr, nullptr, std::move(bus), std::move(busNames));
}

}  // namespace quorvel
