#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <string_view>

#include "app/state/login_registration.h"
#include "platform/desktop/systemd_user_unit.h"
#include "platform/log/logger.h"

namespace quorvel {

// Starting the app at login: the system's registration (an XDG autostart entry) first, a
// systemd user unit (the fallback agent) when that is refused or does not take. Nothing
// is stored: every query reads the registration and the unit again. GUI thread.
class LoginItem {
 public:
  enum class Mechanism { smAppService, launchAgent, none };
  // "SMAppService", "LaunchAgent", "none".
  static std::string_view rawValue(Mechanism mechanism);

  // The switch that turns the login item off and quits.
  static constexpr std::string_view unregisterSwitch = "--unregister-login-item";

  LoginItem(std::unique_ptr<LoginRegistration> registration, SystemdUserUnit agent,
            std::filesystem::path executable);

  // The real one for this app: its autostart entry and user unit under the XDG config home,
  // starting the running executable.
  static LoginItem system();

  // Turns the item on or off and returns what is in effect afterwards. Failures are logged.
  Mechanism setEnabled(bool enabled);
  Mechanism mechanism() const;
  bool isEnabled() const;
  // One line for diagnostics, in the user's language.
  QString statusDescription() const;
  // The registration waits for the user's approval in the system settings.
  bool awaitingApproval() const;
  // Opens the desktop's settings of apps started at login; false when there are none.
  bool openLoginItemsSettings();

  // With unregisterSwitch among `arguments`, turns the item off and returns true: the caller
  // quits. Otherwise does nothing.
  bool handleUnregisterSwitch(const QStringList& arguments);

 private:
  bool installLaunchAgent();
  void removeLaunchAgent() { agent_.remove(); }

  std::unique_ptr<LoginRegistration> registration_;
  SystemdUserUnit agent_;
  std::filesystem::path executable_;
  Logger log_;
};

}  // namespace quorvel
