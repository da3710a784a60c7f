/*
 * Turns starting at login on or off, trying a LoginRegistration first and falling back to a
 * systemd user unit. setEnabled keeps the registration only when its state then reads enabled or
 * requiresApproval; otherwise it undoes the registration and writes the unit. Turning off
 * unregisters a registered entry and removes the unit. Queries read the registration state and the
 * unit's existence afresh each time.
 */
#include "app/state/login_item.h"

#include <unistd.h>

#include <system_error>

#include "app/state/autostart_registration.h"
#include "app/state/log_categories.h"
#include "app/support/localizer.h"
#include "platform/desktop/xdg_dirs.h"
#include "shared/quorvel_identifiers.h"

namespace quorvel {
namespace {

using State = LoginRegistration::State;

std::filesystem::path runningExecutable() {
  std::error_code error;
  // The error_code overload is used, so an unreadable link yields an empty path instead of
  // throwing.
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

}  // namespace

std::string_view LoginItem::rawValue(Mechanism mechanism) {
  switch (mechanism) {
    case Mechanism::smAppService: return "SMAppService";
    case Mechanism::launchAgent: return "LaunchAgent";
    case Mechanism::none: return "none";
  }
  // Reached only for a value outside the three enumerators, and returns an empty view.
  return {};
}

LoginItem::LoginItem(std::unique_ptr<LoginRegistration> registration, SystemdUserUnit agent,
                     std::filesystem::path executable)
    : registration_(std::move(registration)), agent_(std::move(agent)), executable_(std::move(executable)),
      log_(kLogLoginItem) {}

LoginItem LoginItem::system() {
  const std::string& id = QuorvelIdentifiers::appBundleID();
  const std::filesystem::path configHome = XdgDirs::configHome();
  const std::filesystem::path executable = runningExecutable();
  return LoginItem(std::make_unique<AutostartRegistration>(AutostartEntry(id, configHome), executable),
                   SystemdUserUnit(id, configHome), executable);
}

LoginItem::Mechanism LoginItem::setEnabled(bool enabled) {
  if (enabled) {
    // On enable, a successful registration whose state reads enabled removes the unit and returns
    // smAppService. If it registered but reads, say, notRegistered, it is unregistered and the
    // unit is written: the result is launchAgent, or none if the write fails.
    const Status registered = registration_->registerApp();
    if (registered.isOk()) {
      const State state = registration_->state();
      if (state == State::enabled || state == State::requiresApproval) {
        // requiresApproval also counts as taken, so the unit is removed and the two mechanisms are
        // not left in place together.
        removeLaunchAgent();
        return Mechanism::smAppService;
      }
      (void)registration_->unregisterApp();  // undone quietly: the unit takes over
    } else {
      log_.error("SMAppService register failed: %{public}s; using a LaunchAgent", registered.message());
    }
    return installLaunchAgent() ? Mechanism::launchAgent : Mechanism::none;
  }
  const State state = registration_->state();
  // Unregistering is attempted only when the state shows a registration, but the unit is removed
  // in every case.
  if (state == State::enabled || state == State::requiresApproval) {
    const Status unregistered = registration_->unregisterApp();
    if (!unregistered.isOk()) log_.error("SMAppService unregister failed: %{public}s", unregistered.message());
  }
  removeLaunchAgent();
  return Mechanism::none;
}

bool LoginItem::installLaunchAgent() {
  const Status written = agent_.write(executable_, "Quorvel");
  if (!written.isOk()) {
    log_.error("cannot write the LaunchAgent: %{public}s", written.message());
    return false;
  }
  return true;
}

LoginItem::Mechanism LoginItem::mechanism() const {
  // Only enabled maps to smAppService. requiresApproval falls through to the unit check, so
  // mechanism() can read none while isEnabled() still returns true.
  if (registration_->state() == State::enabled) return Mechanism::smAppService;
  return agent_.exists() ? Mechanism::launchAgent : Mechanism::none;
}

bool LoginItem::isEnabled() const { return mechanism() != Mechanism::none || awaitingApproval(); }

bool LoginItem::awaitingApproval() const { return registration_->state() == State::requiresApproval; }

QString LoginItem::statusDescription() const {
  switch (registration_->state()) {
    case State::notRegistered:
    case State::notFound:
      return Localizer::tr(agent_.exists() ? "On (LaunchAgent)" : "Off");
    case State::enabled: return Localizer::tr("On (SMAppService)");
    case State::requiresApproval: return Localizer::tr("Needs approval in System Settings → General → Login Items");
    case State::unknown: break;
  }
  return Localizer::tr("Unknown");
}

bool LoginItem::openLoginItemsSettings() { return registration_->openSettings(); }

bool LoginItem::handleUnregisterSwitch(const QStringList& arguments) {
  // Matches the switch only as a whole argument with exactly this spelling, not as a prefix.
  if (!arguments.contains(QString::fromUtf8(unregisterSwitch.data(), static_cast<qsizetype>(unregisterSwitch.size())))) {
    return false;
  }
  setEnabled(false);
  return true;
}

}  // namespace quorvel
