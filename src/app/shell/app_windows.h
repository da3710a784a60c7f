#pragma once

#include <memory>

#include "app/shell/window_factory.h"
#include "app/windows/settings_dependencies.h"

namespace quorvel {

class AppIdentity;
class AppModel;
class ConfigStore;
class LoginItem;
class Scheduler;
class SecureInputMonitor;
class SelfTestAction;

// The root views of the app's windows: the settings with their Diagnostics page, onboarding and
// the blocked-typing help. GUI thread only; everything passed in must outlive every view made.
class AppWindows final : public WindowFactory {
 public:
  AppWindows(AppModel& model, ConfigStore& config, Scheduler& scheduler, LoginItem& loginItem,
             SecureInputMonitor& secureInput, std::shared_ptr<const AppIdentity> identity);
  ~AppWindows() override;

  std::unique_ptr<QWidget> settings(SettingsTab tab) override;
  std::unique_ptr<QWidget> onboarding(std::function<void()> done) override;
  std::unique_ptr<QWidget> secureInputHelp(std::function<void()> close) override;

 private:
  // Made on first use, then kept, so a check outlives the window that started it.
  SelfTestAction& selfTest();
  QWidget* diagnosticsPage();

  AppModel& model_;
  ConfigStore& config_;
  Scheduler& scheduler_;
  LoginItem& loginItem_;
  SettingsDependencies settings_;
  SecureInputMonitor& secureInput_;
  std::shared_ptr<SelfTestAction> selfTest_;
};

}  // namespace quorvel
