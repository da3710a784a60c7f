/*
 * Implements Permissions by forwarding: accessibility trust and change notices go to the given
 * probe, microphone state to a MicrophoneAuthorization made from the microphone probe, and privacy
 * panes to SettingsPaneOpener.
 */
#include "app/state/system_permissions.h"

#include "app/state/settings_pane_opener.h"

namespace quorvel {

SystemPermissions::SystemPermissions(Scheduler& scheduler, AccessibilityProbe& accessibility, MicrophoneProbe& microphone)
    : scheduler_(scheduler), accessibility_(accessibility), microphone_(MicrophoneAuthorization::create(microphone)) {}

AccessibilityProbe::Trust SystemPermissions::accessibilityTrust() { return accessibility_.trust(); }

Permissions::Microphone SystemPermissions::microphone() { return microphone_->current(); }

void SystemPermissions::setOnChange(std::function<void()> handler) {
  // Passed by value, so this is a copy: both sources get the same handler, and the microphone side
  // takes the original.
  accessibility_.setOnChange(handler);
  microphone_->setOnChange(std::move(handler));
}

void SystemPermissions::requestMicrophoneAccess(std::function<void()> answered) { scheduler_.post(std::move(answered)); }

void SystemPermissions::openPrivacyPane(std::string_view anchor) { SettingsPaneOpener::open(anchor); }

}  // namespace quorvel
